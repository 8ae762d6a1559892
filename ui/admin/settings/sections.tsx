import type { ComponentType } from "react";
import {
  BookOpen,
  Clock,
  Database,
  FingerprintPattern,
  LifeBuoy,
  Palette,
  Receipt,
  RefreshCw,
  RotateCcwClock,
  ShieldCheck,
  Store,
  Type,
  type LucideIcon,
} from "lucide-react";
import { allRoles, managerRoles, type Role } from "../../kit";
import { AuditTrailSection, GettingStartedSection, UserGuideSection } from "../audit";
import { AppearanceSection } from "./AppearanceSection";
import { AppUpdatesSection } from "./AppUpdatesSection";
import { AttendanceSettingsSection } from "./AttendanceSettingsSection";
import { BackupsSection } from "./BackupsSection";
import { GymProfileSection } from "./GymProfileSection";
import { OpeningHoursSection } from "./OpeningHoursSection";
import { ReceiptDesigner } from "../../payments/designer";
import { AccountSecuritySection } from "../staff";
import { TextSizeSection } from "./TextSizeSection";

export interface SettingsSection {
  id: string;
  /** Also the key of the label's translation. */
  label: string;
  icon: LucideIcon;
  roles: readonly Role[];
  Component: ComponentType;
}

// One row per section, in the order the page lists them.
// prettier-ignore
export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: "profile", label: "Gym profile", icon: Store, roles: managerRoles, Component: GymProfileSection },
  { id: "hours", label: "Opening hours", icon: Clock, roles: managerRoles, Component: OpeningHoursSection },
  { id: "attendance", label: "Attendance & fingerprint", icon: FingerprintPattern, roles: managerRoles, Component: AttendanceSettingsSection },
  { id: "receipts", label: "Receipts", icon: Receipt, roles: managerRoles, Component: ReceiptDesigner },

  { id: "appearance", label: "Appearance", icon: Palette, roles: allRoles, Component: AppearanceSection },
  { id: "text", label: "Text size & shortcuts", icon: Type, roles: allRoles, Component: TextSizeSection },
  { id: "updates", label: "App updates", icon: RefreshCw, roles: allRoles, Component: AppUpdatesSection },

  { id: "security", label: "Account & security", icon: ShieldCheck, roles: allRoles, Component: AccountSecuritySection },

  { id: "backups", label: "Backups & recovery", icon: Database, roles: managerRoles, Component: BackupsSection },

  { id: "audit", label: "Audit trail", icon: RotateCcwClock, roles: managerRoles, Component: AuditTrailSection },
  { id: "getting-started", label: "Getting started", icon: BookOpen, roles: allRoles, Component: GettingStartedSection },
  { id: "guide", label: "User guide", icon: LifeBuoy, roles: allRoles, Component: UserGuideSection },
];

export function visibleSections(role: Role | string): SettingsSection[] {
  return SETTINGS_SECTIONS.filter((section) => section.roles.includes(role as Role));
}
