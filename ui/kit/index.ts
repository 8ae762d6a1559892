// The kit every screen is built from.

export { api, type Api } from "./api";
export { invoke, listen } from "./link";
export { errorText } from "./errorText";
export { useAction } from "./useAction";
export { useLoad } from "./useLoad";
export { coalesce } from "./coalesce";
export { sharedLoad, type SharedLoad, type SharedState } from "./sharedLoad";
export { dashboardSummary, gatewayOverview } from "./sharedLoads";
export { useImageChooser } from "./useImageChooser";
export { useEvent } from "./useEvent";
export { useFoldBelow } from "./useFoldBelow";
export { useAtMostEvery, useClock, useInterval, useWhenQuiet } from "./timing";
export { useDismiss } from "./useDismiss";
export { isEnterKey, isEscapeKey, isKey, isTabKey, keyName, type KeyPress } from "./keys";
export { placePopover, usePopoverPosition, type PopoverPlacement } from "./usePopoverPosition";
export {
  ToastProvider,
  useChangedRow,
  useToast,
  toastLifetime,
  type NameChangedRow,
  type ShowToast,
  type ToastOptions,
} from "./toast";
export { Modal } from "./Modal";
export { FormDialog } from "./FormDialog";
export { SegmentedControl, type SegmentOption } from "./SegmentedControl";
export { SearchBox, type SearchBoxHandle } from "./SearchBox";
export { DangerButton } from "./DangerButton";
export { ImageChooserField } from "./ImageChooserField";
export { useVirtualRows, type VirtualRowProps, type VirtualSegment } from "./useVirtualRows";
export { VirtualTableBody } from "./VirtualTableBody";
export { Alert, Badge, EmptyState, Field, type BadgeTone } from "./pieces";
export { limitRefused, placeRefusal, refusedField, type RefusalFields } from "./refusals";
export { StatusBadge, type StatusLabels } from "./StatusBadge";
export { SectionHeader } from "./SectionHeader";
export { QrImage } from "./QrImage";
export { WholeDates } from "./WholeDates";
export { WholeLetterGroups } from "./WholeLetterGroups";
export { QrCameraScanner, type StopCamera } from "./QrCameraScanner";
export { useQrCamera } from "./useQrCamera";
export { AppContext, useApp, type AppContextValue } from "./AppContext";
export { BrandBlock } from "./BrandBlock";
export { ProfileAvatar } from "./ProfileAvatar";
export {
  PreferencesProvider,
  usePreferences,
  textScales,
  type Preferences,
  type ResolvedTheme,
  type Theme,
} from "./preferences";
export { dateTimeFormat, formatAmount, formatDate, formatDateTime, formatTime, initials, numberFormat, unbroken } from "./format";
export { countText, lengthText } from "./counts";
export { daysFromTodayText, monthStartText, todayText } from "./dates";
export {
  accessLabels,
  methodLabels,
  planStateLabels,
  planStateTones,
  roleLabels,
  type PlanState,
  type Tone,
} from "./labels";
export { allRoles, deskRoles, isDeskStaff, isOwnerOrManager, managerRoles, ownerRoles } from "./roles";
export type * from "./types";
export type { ArgsOf, ArgsParam, CommandName, EventName, PayloadOf, ResultOf } from "./link";
export { DatePicker } from "./DatePicker";
export { TimePicker } from "./TimePicker";
export { askQuestion, pickFile, pickFiles, pickFolder, pickSavePath, type DialogFilter, type PickOptions } from "./dialogs";
export { AuthLayout } from "./AuthLayout";
export { PasswordField } from "./PasswordField";
