import {
  Banknote,
  CalendarCheck,
  CreditCard,
  Fingerprint,
  LayoutDashboard,
  type LucideIcon,
  Package,
  Settings,
  UserCog,
  Users,
} from "lucide-react";
import { allRoles, deskRoles, managerRoles, ownerRoles } from "./roles";
import type { Role } from "./types";

export interface NavItem {
  id: string;
  path: string;
  label: string;
  section: "workspace" | "organization";
  roles: readonly Role[];
  shortcut: string;
  icon: LucideIcon;
}

export const navItems: readonly NavItem[] = [
  { id: "dashboard", path: "/", label: "Overview", section: "workspace", roles: allRoles, shortcut: "1", icon: LayoutDashboard },
  { id: "members", path: "/members", label: "Members", section: "workspace", roles: allRoles, shortcut: "2", icon: Users },
  { id: "attendance", path: "/attendance", label: "Attendance", section: "workspace", roles: allRoles, shortcut: "3", icon: CalendarCheck },
  { id: "devices", path: "/devices", label: "Fingerprint", section: "workspace", roles: deskRoles, shortcut: "4", icon: Fingerprint },
  { id: "payments", path: "/payments", label: "Payments", section: "workspace", roles: deskRoles, shortcut: "5", icon: CreditCard },
  { id: "packages", path: "/packages", label: "Packages", section: "workspace", roles: allRoles, shortcut: "6", icon: Package },
  { id: "payroll", path: "/payroll", label: "Payroll", section: "workspace", roles: ownerRoles, shortcut: "7", icon: Banknote },
  { id: "staff", path: "/staff", label: "Staff", section: "organization", roles: managerRoles, shortcut: "8", icon: UserCog },
  { id: "settings", path: "/settings", label: "Settings", section: "organization", roles: allRoles, shortcut: "9", icon: Settings },
];

export function navItemsFor(role: Role): NavItem[] {
  return navItems.filter((item) => item.roles.includes(role));
}

/** The title the top bar shows for a path. */
export function pageTitle(path: string): string {
  if (path.startsWith("/members/")) return "Member profile";
  if (path.startsWith("/settings")) return "Settings";
  return navItems.find((item) => item.path === path)?.label ?? "Overview";
}
