-- The example project's preset database: table PRESET_DEFS with the access levels of the two
-- operator actions of the maintenance display. Build Tavoline.db from it with
--   sqlite3 Tavoline.db < presets.sql
-- (or `tavoline presets init --project example/project --reset 2 --sollwert 3`, which makes the same rows).
BEGIN;
CREATE TABLE PRESET_DEFS (
  machine_type TEXT,
  var_name TEXT,
  offset_or_bitno INTEGER,
  abs_min REAL,
  abs_max REAL,
  Min REAL,
  Max REAL,
  Pass INTEGER
);
-- Reset: lowest password level that may request a maintenance reset on a row.
INSERT INTO PRESET_DEFS VALUES ('0', 'Reset', 0, 0, 0, 0, 0, 2);
-- Sollwert: lowest password level that may change an interval setpoint.
INSERT INTO PRESET_DEFS VALUES ('0', 'Sollwert', 0, 0, 0, 0, 0, 3);
COMMIT;
