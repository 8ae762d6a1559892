-- Schema version 4: member photos, member card codes and QR check-ins.

ALTER TABLE members ADD COLUMN photo TEXT;
-- Random rather than the member number, so a lost card can be replaced.
ALTER TABLE members ADD COLUMN card_code TEXT;
UPDATE members SET card_code = 'MRM-' || upper(hex(randomblob(5))) WHERE card_code IS NULL;
CREATE UNIQUE INDEX idx_members_card_code ON members(card_code);

-- SQLite cannot change a CHECK constraint: rebuild to allow 'QR'.
CREATE TABLE attendance_v4 (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenant(id),
  branch_id TEXT NOT NULL REFERENCES branch(id),
  member_id TEXT NOT NULL REFERENCES members(id),
  attendee_type TEXT NOT NULL DEFAULT 'MEMBER',
  scanned_at TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('FINGERPRINT','MANUAL','QR')),
  device_serial TEXT,
  external_event_id TEXT UNIQUE,
  access_status TEXT NOT NULL
    CHECK (access_status IN ('OK','NO_ACTIVE_PLAN','MEMBER_SUSPENDED','MEMBER_INACTIVE')),
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL
);
INSERT INTO attendance_v4
  (id, tenant_id, branch_id, member_id, attendee_type, scanned_at, method,
   device_serial, external_event_id, access_status, created_by, created_at)
SELECT id, tenant_id, branch_id, member_id, attendee_type, scanned_at, method,
       device_serial, external_event_id, access_status, created_by, created_at
FROM attendance;
DROP TABLE attendance;
ALTER TABLE attendance_v4 RENAME TO attendance;
CREATE INDEX idx_attendance_scanned ON attendance(scanned_at);
CREATE INDEX idx_attendance_member ON attendance(member_id, scanned_at);
