-- Schema version 3: bonus rules, month rules, owner corrections kept apart
-- from scans, the APPROVED status and a fuller payslip breakdown.

ALTER TABLE salary_configs ADD COLUMN bonus_type TEXT NOT NULL DEFAULT 'NONE'
  CHECK (bonus_type IN ('NONE','ATTENDANCE','FLAT','PERCENTAGE'));
-- Cents for ATTENDANCE and FLAT; hundredths of a percent for PERCENTAGE.
ALTER TABLE salary_configs ADD COLUMN bonus_rate INTEGER NOT NULL DEFAULT 0
  CHECK (bonus_rate >= 0);
ALTER TABLE salary_configs ADD COLUMN target_attendance_days INTEGER NOT NULL DEFAULT 20
  CHECK (target_attendance_days BETWEEN 0 AND 31);

-- A month without a row has bonuses on with multiplier 1.00.
CREATE TABLE payroll_month_configs (
  period TEXT PRIMARY KEY,
  enable_bonuses INTEGER NOT NULL DEFAULT 1,
  bonus_multiplier INTEGER NOT NULL DEFAULT 100 CHECK (bonus_multiplier BETWEEN 0 AND 1000),
  updated_at TEXT NOT NULL
);

-- A correction replaces that day's scans; deleting it brings them back.
CREATE TABLE staff_attendance_corrections (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  work_date TEXT NOT NULL,
  first_in TEXT NOT NULL,
  last_out TEXT,
  reason TEXT NOT NULL CHECK (length(trim(reason)) > 0),
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, work_date),
  CHECK (last_out IS NULL OR last_out > first_in)
);
CREATE INDEX idx_staff_corrections_date ON staff_attendance_corrections(work_date);

-- Hand-entered days become corrections; staff_attendance keeps scans only.
INSERT INTO staff_attendance_corrections
  (id, tenant_id, branch_id, user_id, work_date, first_in, last_out, reason,
   created_by, created_at, updated_at)
SELECT id, tenant_id, branch_id, user_id, work_date,
       substr(first_in, 12, 5),
       CASE
         WHEN last_out IS NULL THEN NULL
         WHEN substr(last_out, 12, 5) <= substr(first_in, 12, 5) THEN NULL
         ELSE substr(last_out, 12, 5)
       END,
       COALESCE(NULLIF(trim(notes, ' ' || char(9) || char(10) || char(13)), ''), 'Entered by hand'),
       created_by, created_at, updated_at
FROM staff_attendance
WHERE method = 'MANUAL';
DELETE FROM staff_attendance WHERE method = 'MANUAL';

CREATE TABLE payroll_runs_v3 (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  period TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('DRAFT','APPROVED','PAID','VOID')),
  currency TEXT NOT NULL,
  total_net_cents INTEGER NOT NULL DEFAULT 0,
  paid_method TEXT,
  paid_at TEXT,
  void_reason TEXT,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  approved_at TEXT,
  voided_at TEXT
);
INSERT INTO payroll_runs_v3
  (id, tenant_id, branch_id, period, status, currency, total_net_cents, paid_method,
   paid_at, void_reason, created_by, created_at, updated_at, approved_at, voided_at)
SELECT id, tenant_id, branch_id, period,
       CASE status WHEN 'FINALIZED' THEN 'APPROVED' ELSE status END,
       currency, total_net_cents, paid_method, paid_at, void_reason, created_by,
       created_at, updated_at, finalized_at,
       CASE status WHEN 'VOID' THEN updated_at ELSE NULL END
FROM payroll_runs;

CREATE TABLE payslips_v3 (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES payroll_runs_v3(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id),
  staff_name TEXT NOT NULL,
  role TEXT NOT NULL,
  pay_type TEXT NOT NULL,
  rate_cents INTEGER NOT NULL,
  days_worked INTEGER NOT NULL,
  minutes_worked INTEGER NOT NULL,
  overtime_minutes INTEGER NOT NULL,
  base_cents INTEGER NOT NULL,
  overtime_cents INTEGER NOT NULL,
  allowance_cents INTEGER NOT NULL,
  rule_bonus_cents INTEGER NOT NULL DEFAULT 0,
  bonus_cents INTEGER NOT NULL DEFAULT 0,
  fixed_deduction_cents INTEGER NOT NULL DEFAULT 0,
  manual_deduction_cents INTEGER NOT NULL DEFAULT 0,
  deduction_cents INTEGER NOT NULL,
  gross_cents INTEGER NOT NULL DEFAULT 0,
  net_cents INTEGER NOT NULL,
  notes TEXT,
  UNIQUE (run_id, user_id)
);
-- Before this version the deduction was one editable figure.
INSERT INTO payslips_v3
  (id, run_id, user_id, staff_name, role, pay_type, rate_cents, days_worked,
   minutes_worked, overtime_minutes, base_cents, overtime_cents, allowance_cents,
   rule_bonus_cents, bonus_cents, fixed_deduction_cents, manual_deduction_cents,
   deduction_cents, gross_cents, net_cents, notes)
SELECT id, run_id, user_id, staff_name, role, pay_type, rate_cents, days_worked,
       minutes_worked, overtime_minutes, base_cents, overtime_cents, allowance_cents,
       0, bonus_cents, 0, deduction_cents,
       deduction_cents, base_cents + overtime_cents + allowance_cents + bonus_cents,
       net_cents, notes
FROM payslips;

-- Children first, so the old cascade never fires.
DROP TABLE payslips;
DROP TABLE payroll_runs;
ALTER TABLE payroll_runs_v3 RENAME TO payroll_runs;
ALTER TABLE payslips_v3 RENAME TO payslips;
CREATE UNIQUE INDEX idx_payroll_runs_period ON payroll_runs(period) WHERE status != 'VOID';
