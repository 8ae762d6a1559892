-- Schema version 5: where a terminal waiting for acceptance was last heard
-- from, kept apart from the address an accepted terminal is bound to, and
-- every terminal registered before acceptance existed bound to the address
-- it was recorded at.

ALTER TABLE devices ADD COLUMN waiting_ip TEXT;
ALTER TABLE devices ADD COLUMN waiting_seen_at TEXT;

-- Data from before the accepted list: every registered terminal had counted.
INSERT INTO app_meta(key, value)
SELECT 'accepted_terminals',
       (SELECT json_group_array(serial_number) FROM (SELECT serial_number FROM devices ORDER BY created_at))
WHERE NOT EXISTS (SELECT 1 FROM app_meta WHERE key = 'accepted_terminals');

-- Accepted terminals without an address are bound to the one recorded for
-- them; addresses already bound stay as they are.
INSERT INTO app_meta(key, value)
SELECT 'terminal_addresses',
       json_patch(
         (SELECT json_group_object(d.serial_number, d.last_ip) FROM devices AS d
          WHERE COALESCE(d.last_ip, '') <> ''
            AND d.serial_number IN (
              SELECT a.value FROM json_each(
                (SELECT value FROM app_meta
                 WHERE key = 'accepted_terminals' AND json_valid(value) AND json_type(value) = 'array')) AS a)),
         COALESCE((SELECT value FROM app_meta
                   WHERE key = 'terminal_addresses' AND json_valid(value) AND json_type(value) = 'object'), '{}'))
WHERE true
ON CONFLICT(key) DO UPDATE SET value = excluded.value;
