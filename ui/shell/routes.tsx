import { HashRouter, Navigate, Route, Routes } from "react-router";
import { AttendancePage, FingerprintPage } from "../attendance";
import { MemberProfilePage, MembersPage, PackagesPage } from "../members";
import { PaymentsPage } from "../payments";
import { AppShell } from "./AppShell";
import { PlaceholderPage } from "./PlaceholderPage";

// Routes are not guarded by role: the back end refuses what a role may not do.
export function WorkspaceRoutes() {
  return (
    <HashRouter>
      <Routes>
        <Route element={<AppShell />}>
          <Route index element={<PlaceholderPage title="Overview" />} />
          <Route path="members" element={<MembersPage />} />
          <Route path="members/:id" element={<MemberProfilePage />} />
          <Route path="attendance" element={<AttendancePage />} />
          <Route path="payments" element={<PaymentsPage />} />
          <Route path="packages" element={<PackagesPage />} />
          <Route path="devices" element={<FingerprintPage />} />
          <Route path="staff" element={<PlaceholderPage title="Staff" />} />
          <Route path="audit" element={<Navigate to="/settings/audit" replace />} />
          <Route path="payroll" element={<PlaceholderPage title="Payroll" />} />
          <Route path="settings/:section?" element={<PlaceholderPage title="Settings" />} />
          <Route path="*" element={<Navigate to="/" replace />} />
        </Route>
      </Routes>
    </HashRouter>
  );
}
