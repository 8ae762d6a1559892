/** One staff account as the staff list shows it. */
export interface StaffUserRow {
  id: string;
  fullName: string;
  username: string;
  email: string | null;
  phone: string | null;
  role: string;
  status: string;
  hasPin: boolean;
  lastLoginAt: string | null;
  createdAt: string;
  deviceUserId: string | null;
  fingerprintStatus: string | null;
}
