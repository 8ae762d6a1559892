import { HashRouter, Navigate, Route, Routes } from "react-router";
import { DashboardPage } from "../admin/dashboard";
import { SettingsPage } from "../admin/settings";
import { StaffPage } from "../admin/staff";
import { AttendancePage, FingerprintPage } from "../attendance";
import { MemberProfilePage, MembersPage, PackagesPage } from "../members";
import { PaymentsPage } from "../payments";
import { PayrollPage } from "../payroll";
import { AppShell } from "./AppShell";

// Routes are not guarded by role: the back end refuses what a role may not do.
export function WorkspaceRoutes() {
  return (
    <HashRouter>
      <Routes>
        <Route element={<AppShell />}>
          <Route index element={<DashboardPage />} />
          <Route path="members" element={<MembersPage />} />
          <Route path="members/:id" element={<MemberProfilePage />} />
          <Route path="attendance" element={<AttendancePage />} />
          <Route path="payments" element={<PaymentsPage />} />
          <Route path="packages" element={<PackagesPage />} />
          <Route path="devices" element={<FingerprintPage />} />
          <Route path="staff" element={<StaffPage />} />
          <Route path="audit" element={<Navigate to="/settings/audit" replace />} />
          <Route path="payroll" element={<PayrollPage />} />
          <Route path="settings/:section?" element={<SettingsPage />} />
          <Route path="*" element={<Navigate to="/" replace />} />
        </Route>
      </Routes>
    </HashRouter>
  );
}
