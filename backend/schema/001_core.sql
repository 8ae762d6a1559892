-- Schema version 1: the gym, staff, members, packages, plans, payments,
-- terminals, punches, member attendance, the terminal queue and the audit log.

CREATE TABLE app_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

-- The singleton column allows exactly one gym.
CREATE TABLE tenant (
  id TEXT PRIMARY KEY,
  singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
  name TEXT NOT NULL,
  owner_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  currency TEXT NOT NULL DEFAULT 'LKR',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE branch (
  id TEXT PRIMARY KEY,
  singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  name TEXT NOT NULL,
  address TEXT,
  phone TEXT,
  timezone TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE users (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT REFERENCES branch(id),
  full_name TEXT NOT NULL,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT,
  phone TEXT,
  role TEXT NOT NULL CHECK (role IN ('OWNER','MANAGER','FRONT_DESK','TRAINER')),
  password_hash TEXT NOT NULL,
  pin_hash TEXT,
  status TEXT NOT NULL DEFAULT 'ACTIVE' CHECK (status IN ('ACTIVE','SUSPENDED')),
  last_login_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE membership_packages (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT REFERENCES branch(id),
  name TEXT NOT NULL,
  description TEXT,
  price REAL NOT NULL CHECK (price >= 0),
  currency TEXT NOT NULL DEFAULT 'LKR',
  duration_value INTEGER NOT NULL CHECK (duration_value > 0),
  duration_unit TEXT NOT NULL CHECK (duration_unit IN ('DAYS','MONTHS')),
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE members (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_code TEXT NOT NULL UNIQUE,
  full_name TEXT NOT NULL,
  email TEXT,
  phone TEXT,
  gender TEXT,
  date_of_birth TEXT,
  address TEXT,
  emergency_contact TEXT,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'ACTIVE' CHECK (status IN ('ACTIVE','SUSPENDED','INACTIVE')),
  joined_at TEXT NOT NULL,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_members_name ON members(full_name);
CREATE INDEX idx_members_phone ON members(phone);

-- Package name and price are copied at sale time: later package edits never
-- change a plan already sold.
CREATE TABLE member_subscriptions (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_id TEXT NOT NULL REFERENCES members(id),
  package_id TEXT REFERENCES membership_packages(id),
  package_name TEXT NOT NULL,
  price REAL NOT NULL,
  currency TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'ACTIVE' CHECK (status IN ('ACTIVE','CANCELLED')),
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_subscriptions_member ON member_subscriptions(member_id, end_date);

CREATE TABLE payments (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_id TEXT NOT NULL REFERENCES members(id),
  subscription_id TEXT REFERENCES member_subscriptions(id),
  receipt_no TEXT UNIQUE,
  description TEXT NOT NULL,
  amount REAL NOT NULL CHECK (amount >= 0),
  currency TEXT NOT NULL,
  method TEXT CHECK (method IN ('CASH','CARD','BANK_TRANSFER','OTHER')),
  status TEXT NOT NULL CHECK (status IN ('PENDING','PAID','VOID')),
  due_date TEXT,
  paid_at TEXT,
  reference TEXT,
  notes TEXT,
  void_reason TEXT,
  created_by TEXT REFERENCES users(id),
  received_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_payments_member ON payments(member_id);
CREATE INDEX idx_payments_status ON payments(status, due_date);
CREATE INDEX idx_payments_paid_at ON payments(paid_at);

CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  serial_number TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  last_seen_at TEXT,
  last_ip TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE biometric_mappings (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_id TEXT NOT NULL UNIQUE REFERENCES members(id),
  device_user_id TEXT NOT NULL UNIQUE,
  device_serial TEXT,
  fingerprint_status TEXT NOT NULL DEFAULT 'PENDING'
    CHECK (fingerprint_status IN ('PENDING','ENROLLED','LINKED','FAILED')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

-- One row per raw punch line; the id is the SHA-256 of serial, newline and
-- line, so a batch sent again is ignored.
CREATE TABLE device_events (
  id TEXT PRIMARY KEY,
  device_serial TEXT NOT NULL,
  device_user_id TEXT NOT NULL,
  scanned_at TEXT NOT NULL,
  raw_line TEXT NOT NULL,
  received_at TEXT NOT NULL,
  match_status TEXT NOT NULL CHECK (match_status IN ('MATCHED','UNKNOWN_USER','DUPLICATE')),
  attendance_id TEXT
);
CREATE INDEX idx_device_events_user ON device_events(device_user_id, match_status);
CREATE INDEX idx_device_events_scanned ON device_events(scanned_at);

CREATE TABLE attendance (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_id TEXT NOT NULL REFERENCES members(id),
  attendee_type TEXT NOT NULL DEFAULT 'MEMBER',
  scanned_at TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('FINGERPRINT','MANUAL')),
  device_serial TEXT,
  external_event_id TEXT UNIQUE,
  access_status TEXT NOT NULL
    CHECK (access_status IN ('OK','NO_ACTIVE_PLAN','MEMBER_SUSPENDED','MEMBER_INACTIVE')),
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE INDEX idx_attendance_scanned ON attendance(scanned_at);
CREATE INDEX idx_attendance_member ON attendance(member_id, scanned_at);

-- Integer ids: the terminal protocol addresses commands by number.
CREATE TABLE device_commands (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_serial TEXT,
  device_user_id TEXT NOT NULL,
  member_id TEXT,
  command_type TEXT NOT NULL,
  command_string TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'PENDING'
    CHECK (status IN ('PENDING','SENT','COMPLETED','FAILED','CANCELLED')),
  attempts INTEGER NOT NULL DEFAULT 0,
  return_code TEXT,
  created_at TEXT NOT NULL,
  sent_at TEXT,
  completed_at TEXT
);
CREATE INDEX idx_device_commands_status ON device_commands(status, id);

CREATE TABLE audit_log (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  action TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT,
  details TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_audit_created ON audit_log(created_at);
