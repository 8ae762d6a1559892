-- Schema version 2: staff fingerprints, staff working days and payroll.

-- Terminal user numbers are unique across members and staff; the program
-- checks both tables when it allocates or links a number.
CREATE TABLE staff_device_users (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  user_id TEXT NOT NULL UNIQUE REFERENCES users(id),
  device_user_id TEXT NOT NULL UNIQUE,
  device_serial TEXT,
  fingerprint_status TEXT NOT NULL DEFAULT 'PENDING'
    CHECK (fingerprint_status IN ('PENDING','ENROLLED','LINKED','FAILED')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE staff_attendance (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  work_date TEXT NOT NULL,
  first_in TEXT NOT NULL,
  last_out TEXT,
  method TEXT NOT NULL CHECK (method IN ('FINGERPRINT','MANUAL')),
  notes TEXT,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, work_date)
);
CREATE INDEX idx_staff_attendance_date ON staff_attendance(work_date);

CREATE TABLE salary_configs (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  pay_type TEXT NOT NULL CHECK (pay_type IN ('MONTHLY','DAILY','HOURLY')),
  rate_cents INTEGER NOT NULL CHECK (rate_cents >= 0),
  working_days INTEGER NOT NULL DEFAULT 26 CHECK (working_days BETWEEN 1 AND 31),
  prorate INTEGER NOT NULL DEFAULT 1,
  standard_minutes INTEGER NOT NULL DEFAULT 480 CHECK (standard_minutes >= 0),
  overtime_rate_cents INTEGER NOT NULL DEFAULT 0 CHECK (overtime_rate_cents >= 0),
  allowance_cents INTEGER NOT NULL DEFAULT 0 CHECK (allowance_cents >= 0),
  deduction_cents INTEGER NOT NULL DEFAULT 0 CHECK (deduction_cents >= 0),
  updated_at TEXT NOT NULL
);

CREATE TABLE payroll_runs (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  period TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('DRAFT','FINALIZED','PAID','VOID')),
  currency TEXT NOT NULL,
  total_net_cents INTEGER NOT NULL DEFAULT 0,
  paid_method TEXT,
  paid_at TEXT,
  void_reason TEXT,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  finalized_at TEXT
);
-- At most one live run per month.
CREATE UNIQUE INDEX idx_payroll_runs_period ON payroll_runs(period) WHERE status != 'VOID';

-- A payslip copies the person's name, role and pay settings so later edits
-- never change a finished payslip.
CREATE TABLE payslips (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES payroll_runs(id) ON DELETE CASCADE,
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
  bonus_cents INTEGER NOT NULL DEFAULT 0,
  deduction_cents INTEGER NOT NULL,
  net_cents INTEGER NOT NULL,
  notes TEXT,
  UNIQUE (run_id, user_id)
);

ALTER TABLE device_commands ADD COLUMN user_id TEXT;
