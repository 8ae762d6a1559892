-- A large gym for the benchmarks, written into a freshly migrated database:
-- 20,000 members (one in ten with a photo), 40,000 plans, 40,000 payments of which
-- 6,667 are unpaid, 15,000 fingerprint links, 2,000,000 check-ins spread
-- evenly over the last 365 days (5,480 of them today), those of the last 60
-- days with their raw punches, plus unknown and repeated punches, staff working days and an
-- audit trail. Dates are relative to the local today, so the file is built
-- anew each day. Ids are random like the program's own.

INSERT INTO tenant(id, name, owner_name, currency, created_at, updated_at)
VALUES ('7d3c1a52-0b7e-4c55-9a43-5f1e2d8c9b01', 'Large Bench Gym', 'Owner', 'LKR',
        '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z');
INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at)
VALUES ('b2f6e7a4-3c1d-4e8f-8a9b-0c1d2e3f4a5b', '7d3c1a52-0b7e-4c55-9a43-5f1e2d8c9b01', 'Main', 'Asia/Colombo',
        '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z');

CREATE TEMP TABLE gym AS
SELECT '7d3c1a52-0b7e-4c55-9a43-5f1e2d8c9b01' AS t, 'b2f6e7a4-3c1d-4e8f-8a9b-0c1d2e3f4a5b' AS b,
       date('now', 'localtime') AS today;

CREATE TEMP TABLE first_names(i INTEGER PRIMARY KEY, name TEXT);
INSERT INTO first_names(i, name) SELECT key, value FROM json_each(
  '["Amal","nimal","Kamal","Sunil","Ruwan","Chamari","dilini","Ishara","Kasun","Lahiru","Madhavi","Nadeesha",
    "Oshadi","Pradeep","Rashmi","Sanjaya","Tharindu","Upeksha","Vihanga","Waruna","Yasodha","Zara","anura","Buddhika",
    "Chathura","Dinesh","Erandi","Gayan","Hasini","Janaka","Kavindi","Lakmal","Malith","Nuwan","Pavithra","Roshan",
    "Sachini","Thilini","Udara","Vimukthi"]');
CREATE TEMP TABLE last_names(i INTEGER PRIMARY KEY, name TEXT);
INSERT INTO last_names(i, name) SELECT key, value FROM json_each(
  '["Perera","Fernando","de Silva","Jayasinghe","bandara","Wickramasinghe","Herath","Gunawardena","Rajapaksa",
    "Senanayake","Dissanayake","Kumara","Ratnayake","Weerasinghe","Abeysekera","Samarasinghe","Karunaratne",
    "Amarasinghe","Liyanage","Ekanayake","Wijesinghe","Jayawardena","Peiris","Mendis","Cooray","Fonseka",
    "Gamage","Hettiarachchi","Jayasuriya","Kodikara","Madushanka","Nanayakkara","Pathirana","Ranasinghe",
    "Siriwardena","Tennakoon","Udugama","Vithanage","Welikala","Yapa","Zoysa","Alwis","Balasuriya"]');

-- Staff: the owner, two managers, front desk and trainers, each on a terminal.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, role, password_hash, status, created_at, updated_at)
SELECT printf('0000%04x-1111-4222-8333-%012x', i, i * 7919), gym.t, gym.b,
       (SELECT name FROM first_names WHERE i = n.i % 40) || ' ' || (SELECT name FROM last_names WHERE i = n.i % 43),
       'staff' || i, 'staff' || i || '@large-gym.test', CASE WHEN i = 1 THEN 'OWNER' WHEN i <= 3 THEN 'MANAGER' WHEN i <= 8 THEN 'FRONT_DESK' ELSE 'TRAINER' END,
       '$argon2id$v=19$m=19456,t=2,p=1$YmVuY2hzYWx0YmVuY2hzYQ$YmVuY2hoYXNoYmVuY2hoYQ', 'ACTIVE', '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z'
FROM n, gym;
INSERT INTO staff_device_users(id, tenant_id, branch_id, user_id, device_user_id, device_serial, fingerprint_status,
                               created_at, updated_at)
SELECT lower(hex(randomblob(16))), tenant_id, branch_id, id, CAST(900 + rowid AS TEXT), 'ZKB1230001', 'LINKED',
       created_at, updated_at
FROM users;
INSERT INTO devices(id, tenant_id, branch_id, serial_number, name, last_seen_at, last_ip, created_at, updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b, 'ZKB123000' || k, 'Entrance ' || k, gym.today || 'T06:00:00',
       '192.168.1.' || (20 + k), '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z'
FROM gym, (SELECT 1 AS k UNION ALL SELECT 2);

-- The packages were last edited today, after every plan was sold.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
INSERT INTO membership_packages(id, tenant_id, branch_id, name, price, currency, duration_value, duration_unit,
                                created_at, updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b,
       CASE i WHEN 1 THEN 'Monthly' WHEN 2 THEN 'Quarterly' WHEN 3 THEN 'Half year' WHEN 4 THEN 'Annual'
              WHEN 5 THEN 'Student monthly' ELSE 'Day pass' END,
       i * 2500, 'LKR', CASE i WHEN 6 THEN 1 ELSE i END, CASE i WHEN 6 THEN 'DAYS' ELSE 'MONTHS' END,
       '2023-01-01T00:00:00Z', gym.today || 'T23:59:59Z'
FROM n, gym;

-- Members: rowid k is member number k.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000),
r AS (SELECT i, lower(hex(randomblob(16))) AS h FROM n)
INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, email, phone, gender, date_of_birth, address,
                    emergency_contact, notes, status, joined_at, created_by, created_at, updated_at, photo, card_code)
SELECT substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-4' || substr(h, 14, 3) || '-a' || substr(h, 18, 3) || '-' ||
         substr(h, 21, 12),
       gym.t, gym.b, printf('M%05d', i),
       (SELECT name FROM first_names WHERE first_names.i = r.i % 40) || ' ' ||
         (SELECT name FROM last_names WHERE last_names.i = (r.i / 40) % 43) || CASE WHEN i % 7 = 0 THEN ' Jr' ELSE '' END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE printf('member%05d@example.lk', i) END,
       printf('07%d%07d', i % 8, i * 37 % 10000000),
       CASE i % 2 WHEN 0 THEN 'FEMALE' ELSE 'MALE' END,
       date('1970-01-01', '+' || (i * 13 % 12000) || ' days'),
       printf('%d Galle Road, Colombo %d', i % 300, i % 15),
       CASE WHEN i % 4 = 0 THEN NULL ELSE printf('07%d%07d', (i + 3) % 8, i * 53 % 10000000) END,
       CASE WHEN i % 11 = 0 THEN 'Prefers morning sessions.' ELSE NULL END,
       CASE WHEN i % 20 = 0 THEN 'SUSPENDED' WHEN i % 20 = 1 THEN 'INACTIVE' ELSE 'ACTIVE' END,
       date(gym.today, '-' || (i * 17 % 1500) || ' days'),
       '00000001-1111-4222-8333-000000001eef',
       date(gym.today, '-' || (i * 17 % 1500) || ' days') || 'T09:00:00Z',
       date(gym.today, '-' || (i * 17 % 1500) || ' days') || 'T09:00:00Z',
       -- A small JPEG's worth of base64 text.
       CASE WHEN i % 10 = 0 THEN 'data:image/jpeg;base64,' || hex(randomblob(9000 + i % 3000)) ELSE NULL END,
       'MRM-' || upper(substr(h, 1, 10))
FROM r, gym;

-- Two plans each: last year's, ended, and the current one ending between 30
-- days ago and 89 days ahead. Every tenth current plan was cancelled, and
-- every 25th member had both cancelled.
WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT 1)
INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_id, package_name, price, currency,
                                 start_date, end_date, status, created_by, created_at, updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b, m.id,
       (SELECT id FROM membership_packages
        WHERE name = CASE WHEN j = 0 THEN 'Annual' WHEN m.rowid % 3 = 0 THEN 'Quarterly' ELSE 'Monthly' END),
       CASE WHEN j = 0 THEN 'Annual' WHEN m.rowid % 3 = 0 THEN 'Quarterly' ELSE 'Monthly' END,
       CASE WHEN j = 0 THEN 10000 ELSE 2500 END, 'LKR',
       CASE WHEN j = 0 THEN date(gym.today, '-' || (400 + m.rowid % 30) || ' days')
            ELSE date(gym.today, ((m.rowid * 37 % 120) - 60) || ' days') END,
       CASE WHEN j = 0 THEN date(gym.today, '-' || (40 + m.rowid % 30) || ' days')
            ELSE date(gym.today, ((m.rowid * 37 % 120) - 30) || ' days') END,
       CASE WHEN m.rowid % 25 = 0 OR (j = 1 AND m.rowid % 10 = 0) THEN 'CANCELLED' ELSE 'ACTIVE' END,
       '00000002-1111-4222-8333-000000003dde', m.created_at, m.updated_at
FROM members m, k, gym;

-- Two payments each; every sixth is still pending.
WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT 1)
INSERT INTO payments(id, tenant_id, branch_id, member_id, subscription_id, receipt_no, description, amount, currency,
                     method, status, due_date, paid_at, reference, created_by, received_by, created_at, updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b, m.id, NULL,
       CASE WHEN (2 * (m.rowid - 1) + j) % 6 = 0 THEN NULL ELSE printf('R%07d', 2 * m.rowid + j) END,
       CASE WHEN j = 0 THEN 'Annual plan' ELSE 'Plan renewal' END,
       CASE WHEN j = 0 THEN 10000 ELSE 2500 + (m.rowid % 4) * 0.25 END, 'LKR',
       CASE WHEN (2 * (m.rowid - 1) + j) % 6 = 0 THEN NULL ELSE 'CASH' END,
       CASE WHEN (2 * (m.rowid - 1) + j) % 6 = 0 THEN 'PENDING' ELSE 'PAID' END,
       date(gym.today, ((m.rowid * 29 % 400) - 360) || ' days'),
       CASE WHEN (2 * (m.rowid - 1) + j) % 6 = 0 THEN NULL
            ELSE date(gym.today, '-' || (m.rowid * 31 % 365) || ' days') || printf('T%02d:%02d:00', 6 + m.rowid % 14, m.rowid % 60) END,
       NULL, '00000004-1111-4222-8333-000000007bbc', '00000004-1111-4222-8333-000000007bbc', m.created_at, m.updated_at
FROM members m, k, gym;

-- Members 1 to 15,000 hold machine user numbers 10001 and up.
INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, device_serial, fingerprint_status,
                               created_at, updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b, m.id, CAST(10000 + m.rowid AS TEXT), 'ZKB1230001',
       CASE WHEN m.rowid % 50 = 0 THEN 'ENROLLED' ELSE 'LINKED' END, m.created_at, m.updated_at
FROM members m, gym WHERE m.rowid <= 15000;

-- Lookups that keep the big inserts below cheap.
CREATE TEMP TABLE member_ids(k INTEGER PRIMARY KEY, id TEXT);
INSERT INTO member_ids(k, id) SELECT rowid, id FROM members;
CREATE TEMP TABLE days(back INTEGER PRIMARY KEY, day TEXT);
WITH RECURSIVE d(back) AS (SELECT 0 UNION ALL SELECT back + 1 FROM d WHERE back < 364)
INSERT INTO days(back, day) SELECT back, date(gym.today, '-' || back || ' days') FROM d, gym;

-- 2,000,000 check-ins, day k % 365 back from today, between 05:00 and 21:59.
-- Linked members punch on a terminal; the others check in at the desk.
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 1999999),
c AS (SELECT k, 1 + (k * 7919 + k / 365) % 20000 AS member, k % 365 AS back, 5 + (k / 365) % 17 AS hour FROM n)
INSERT INTO attendance(id, tenant_id, branch_id, member_id, attendee_type, scanned_at, method, device_serial,
                       external_event_id, access_status, created_by, created_at)
SELECT lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) ||
         '-b' || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))),
       gym.t, gym.b, (SELECT id FROM member_ids WHERE member_ids.k = c.member), 'MEMBER',
       (SELECT day FROM days WHERE days.back = c.back) || printf('T%02d:%02d:%02d', hour, (k / 7) % 60, k % 60),
       CASE WHEN member <= 15000 THEN 'FINGERPRINT' WHEN k % 2 = 0 THEN 'MANUAL' ELSE 'QR' END,
       CASE WHEN member <= 15000 THEN 'ZKB123000' || (1 + k % 2) ELSE NULL END,
       CASE WHEN member <= 15000 AND back < 60 THEN lower(hex(randomblob(32))) ELSE NULL END,
       CASE WHEN member % 20 = 0 THEN 'MEMBER_SUSPENDED' WHEN member % 20 = 1 THEN 'MEMBER_INACTIVE'
            WHEN member % 9 = 0 THEN 'NO_ACTIVE_PLAN' ELSE 'OK' END,
       CASE WHEN member <= 15000 THEN NULL ELSE '00000005-1111-4222-8333-000000009aab' END,
       -- The gym is five and a half hours ahead of UTC.
       (SELECT day FROM days WHERE days.back = c.back) ||
         printf('T%02d:%02d:%02dZ', (hour + 18) % 24, (k / 7) % 60, k % 60)
FROM c, gym;

-- The raw punch behind every terminal check-in of the last 60 days (the
-- terminals came later than the desk).
INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, match_status,
                          attendance_id)
SELECT a.external_event_id, a.device_serial, bm.device_user_id, a.scanned_at,
       bm.device_user_id || char(9) || replace(a.scanned_at, 'T', ' ') || char(9) || '0' || char(9) || '1' ||
         char(9) || '0' || char(9) || '0',
       a.created_at, 'MATCHED', a.id
FROM attendance a JOIN biometric_mappings bm ON bm.member_id = a.member_id
WHERE a.method = 'FINGERPRINT' AND a.scanned_at >= date((SELECT today FROM gym), '-59 days');

-- Punches of numbers nobody holds, and repeats inside the window.
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 59999)
INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, match_status)
SELECT lower(hex(randomblob(32))), 'ZKB1230001', CAST(CASE WHEN k % 3 = 0 THEN 40000 + k % 700 ELSE 10001 + k % 15000 END AS TEXT),
       date(gym.today, '-' || (k % 365) || ' days') || printf('T%02d:%02d:%02d', 5 + k % 17, k % 60, (k / 60) % 60),
       'x' || k, date(gym.today, '-' || (k % 365) || ' days') || 'T12:00:00Z',
       CASE WHEN k % 3 = 0 THEN 'UNKNOWN_USER' ELSE 'DUPLICATE' END
FROM n, gym;

-- Staff working days over the year.
WITH RECURSIVE d(back) AS (SELECT 0 UNION ALL SELECT back + 1 FROM d WHERE back < 364)
INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, last_out, method, created_at,
                             updated_at)
SELECT lower(hex(randomblob(16))), gym.t, gym.b, u.id, date(gym.today, '-' || back || ' days'),
       date(gym.today, '-' || back || ' days') || 'T07:5' || (u.rowid % 10) || ':00',
       CASE WHEN back = 0 THEN NULL ELSE date(gym.today, '-' || back || ' days') || 'T17:0' || (u.rowid % 10) || ':00' END,
       'FINGERPRINT', date(gym.today, '-' || back || ' days') || 'T02:20:00Z',
       date(gym.today, '-' || back || ' days') || 'T11:30:00Z'
FROM d, users u, gym WHERE (back + u.rowid) % 7 != 0;

-- A year of the audit trail.
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 49999)
INSERT INTO audit_log(id, user_id, action, entity, entity_id, details, created_at)
SELECT lower(hex(randomblob(16))), '00000004-1111-4222-8333-000000007bbc',
       CASE k % 4 WHEN 0 THEN 'CREATE_MEMBER' WHEN 1 THEN 'RECORD_PAYMENT' WHEN 2 THEN 'SELL_PLAN' ELSE 'LOGIN' END,
       CASE k % 4 WHEN 0 THEN 'member' WHEN 1 THEN 'payment' WHEN 2 THEN 'subscription' ELSE 'user' END,
       lower(hex(randomblob(16))), 'details ' || k,
       date(gym.today, '-' || (k % 365) || ' days') || printf('T%02d:%02d:00Z', k % 24, k % 60)
FROM n, gym;

INSERT INTO app_meta(key, value) VALUES
  ('setup_complete', '1'),
  ('duplicate_scan_window_minutes', '2'),
  ('accepted_terminals', '["ZKB1230001","ZKB1230002"]')
-- The schema's own steps already wrote an empty accepted list.
ON CONFLICT(key) DO UPDATE SET value = excluded.value;

DROP TABLE temp.gym;
DROP TABLE temp.member_ids;
DROP TABLE temp.days;
DROP TABLE temp.first_names;
DROP TABLE temp.last_names;
