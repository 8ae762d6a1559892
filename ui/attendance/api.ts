import { send } from "../kit/api";

/** The most check-ins `list_attendance` answers for a range. */
export const ATTENDANCE_LIST_CAP = 5000;

/** The attendance area's commands: check-ins, the gateway, its terminals and fingerprints. */
export const attendanceApi = {
  manualCheckIn: (memberId: string) => send("manual_check_in", { memberId }),
  qrCheckIn: (code: string) => send("qr_check_in", { code }),
  listAttendance: (from?: string, to?: string, memberId?: string) => send("list_attendance", { from, to, memberId }),
  countAttendance: (from?: string, to?: string) => send("count_attendance", { from, to }),
  unknownPunches: () => send("unknown_punches"),
  restartGateway: () => send("restart_gateway"),
  renameDevice: (id: string, name: string) => send("rename_device", { id, name }),
  acceptDevice: (id: string, address: string) => send("accept_device", { id, address }),
  dismissDevice: (id: string) => send("dismiss_device", { id }),
  listDeviceCommands: () => send("list_device_commands"),
  cancelDeviceCommand: (id: number) => send("cancel_device_command", { id }),
  enrollFingerprint: (memberId: string, deviceSerial?: string) => send("enroll_fingerprint", { memberId, deviceSerial }),
  linkDeviceUser: (memberId: string, deviceUserId: string) => send("link_device_user", { memberId, deviceUserId }),
  removeFingerprint: (memberId: string, deleteFromDevice: boolean) =>
    send("remove_fingerprint", { memberId, deleteFromDevice }),
  enrollStaffFingerprint: (userId: string, deviceSerial?: string) =>
    send("enroll_staff_fingerprint", { userId, deviceSerial }),
  linkStaffDeviceUser: (userId: string, deviceUserId: string) => send("link_staff_device_user", { userId, deviceUserId }),
  removeStaffFingerprint: (userId: string, deleteFromDevice: boolean) =>
    send("remove_staff_fingerprint", { userId, deleteFromDevice }),
};
