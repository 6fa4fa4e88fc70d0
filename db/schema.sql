-- Tables of the circulation database that Orvanta Slips reads, and the slip
-- table it writes. Running this file drops and recreates the three schemas.
-- Every schema is utf8mb4: agent names and places are kept in Malayalam.

DROP DATABASE IF EXISTS circulation1213;
DROP DATABASE IF EXISTS circulation0809;
DROP DATABASE IF EXISTS orvanta;
CREATE DATABASE circulation1213 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE circulation0809 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE orvanta CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;

CREATE TABLE circulation0809.versionmaster (
  pack_code    VARCHAR(20) NOT NULL,
  version_code VARCHAR(20) NOT NULL,
  PRIMARY KEY (pack_code)
) ENGINE=InnoDB;
INSERT INTO circulation0809.versionmaster (pack_code, version_code) VALUES ('SLIP', 'V1.4');

CREATE TABLE orvanta.unitmaster (
  unit_code     VARCHAR(10)  NOT NULL,
  unit_name     VARCHAR(100) NOT NULL DEFAULT '',
  unit_app_circ INT          NOT NULL DEFAULT 0,
  unit_priority INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (unit_code)
) ENGINE=InnoDB;

CREATE TABLE orvanta.userdetails (
  user_id         INT          NOT NULL,
  user_name       VARCHAR(50)  NOT NULL,
  user_password   VARCHAR(50)  NOT NULL DEFAULT '',
  user_group_code VARCHAR(20)  NOT NULL DEFAULT '',
  user_type       INT          NOT NULL DEFAULT 0,
  user_login_circ INT          NOT NULL DEFAULT 1,
  PRIMARY KEY (user_id),
  KEY ix_user_name (user_name)
) ENGINE=InnoDB;

CREATE TABLE orvanta.unitaccess (
  unit_code VARCHAR(10) NOT NULL,
  user_id   INT         NOT NULL,
  PRIMARY KEY (user_id, unit_code),
  KEY ix_unit (unit_code)
) ENGINE=InnoDB;

CREATE TABLE orvanta.usergroups (
  user_group_code VARCHAR(20)  NOT NULL,
  user_group_name VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (user_group_code)
) ENGINE=InnoDB;

USE circulation1213;

CREATE TABLE productmaster (
  product_code       VARCHAR(10)  NOT NULL,
  product_name       VARCHAR(100) NOT NULL DEFAULT '',
  product_bonus_copy DOUBLE       NULL,
  product_isvisible  INT          NOT NULL DEFAULT 0,
  product_active     INT          NOT NULL DEFAULT 0,
  product_priority   INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (product_code)
) ENGINE=InnoDB;

CREATE TABLE schemecombination (
  comb_code         VARCHAR(20)  NOT NULL,
  comb_scheme_code  VARCHAR(20)  NOT NULL DEFAULT '',
  comb_product_code VARCHAR(10)  NOT NULL DEFAULT '',
  comb_combination  VARCHAR(200) NULL,
  PRIMARY KEY (comb_product_code, comb_code),
  KEY ix_scheme (comb_scheme_code, comb_product_code)
) ENGINE=InnoDB;

CREATE TABLE copytypemaster (
  copy_code VARCHAR(20)  NOT NULL,
  copy_name VARCHAR(100) NOT NULL DEFAULT '',
  copy_type INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (copy_code)
) ENGINE=InnoDB;

-- agent_name, agent_location and agent_mal_slip live only here, and
-- agent_disabled, agent_slip and agent_use_flag only in circ_agdetails: the
-- statements name them without a table.
CREATE TABLE circ_agmaster (
  agent_slno     INT          NOT NULL,
  unit_code      VARCHAR(10)  NOT NULL,
  agent_name     VARCHAR(100) NULL,
  agent_location VARCHAR(100) NULL,
  agent_mal_name VARCHAR(150) NULL,
  agent_mal_loc  VARCHAR(150) NULL,
  agent_mal_slip INT          NULL DEFAULT 0,
  PRIMARY KEY (agent_slno),
  KEY ix_unit (unit_code)
) ENGINE=InnoDB;

CREATE TABLE circ_agdetails (
  agent_code         VARCHAR(10)  NOT NULL,
  agent_serialno     INT          NOT NULL,
  unit_code          VARCHAR(10)  NOT NULL,
  agent_product_code VARCHAR(10)  NOT NULL,
  agent_edition_code VARCHAR(10)  NULL,
  agent_drop_code    VARCHAR(15)  NULL,
  agent_mal_location VARCHAR(150) NULL,
  agent_disabled     INT          NOT NULL DEFAULT 0,
  agent_slip         INT          NOT NULL DEFAULT 0,
  agent_use_flag     INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (agent_serialno, agent_product_code),
  KEY ix_unit_product (unit_code, agent_product_code),
  KEY ix_agent_code (agent_code),
  KEY ix_drop (agent_drop_code)
) ENGINE=InnoDB;

CREATE TABLE circ_ag_copy (
  copy_id             INT          NOT NULL AUTO_INCREMENT,
  agent_serialno      INT          NOT NULL,
  agent_code          VARCHAR(10)  NOT NULL,
  agent_product_code  VARCHAR(10)  NOT NULL,
  agent_copy_type     VARCHAR(20)  NOT NULL,
  agent_current_copy  INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (copy_id),
  -- Holds all the runs read of a copy row: the agent statements and the
  -- qualifying copies need no look-up in the table itself. The agent code
  -- before the copy type lets one range hold an agent's qualifying rows of
  -- every type; copy_id before the copies keeps an agent's rows of one type
  -- in the order they were stored, so "the first row of the type" is the
  -- first one entered.
  KEY ix_serial_product (agent_serialno, agent_product_code, agent_code, agent_copy_type, copy_id, agent_current_copy),
  KEY ix_agent_code (agent_code)
) ENGINE=InnoDB;

CREATE TABLE circ_edition (
  edition_code           VARCHAR(10)  NOT NULL,
  edition_name           VARCHAR(100) NOT NULL DEFAULT '',
  edition_master_edition VARCHAR(10)  NOT NULL DEFAULT '',
  edition_product_code   VARCHAR(10)  NOT NULL DEFAULT '',
  PRIMARY KEY (edition_code, edition_product_code),
  KEY ix_unit_product (edition_master_edition, edition_product_code),
  KEY ix_name (edition_name)
) ENGINE=InnoDB;

CREATE TABLE circ_droppingpoint (
  drop_code           VARCHAR(15)  NOT NULL,
  unit_code           VARCHAR(10)  NOT NULL,
  drop_product_code   VARCHAR(10)  NOT NULL,
  drop_name           VARCHAR(100) NULL,
  drop_mal_drop_point VARCHAR(150) NULL,
  drop_priority       INT          NOT NULL DEFAULT 0,
  drop_vehicle        VARCHAR(15)  NULL,
  drop_route          VARCHAR(15)  NULL,
  PRIMARY KEY (drop_code, drop_product_code),
  KEY ix_unit_product (unit_code, drop_product_code),
  KEY ix_vehicle (drop_vehicle)
) ENGINE=InnoDB;

CREATE TABLE circ_vehiclemaster (
  vehicle_code         VARCHAR(15)  NOT NULL,
  vehicle_name         VARCHAR(100) NOT NULL DEFAULT '',
  vehicle_product_code VARCHAR(10)  NOT NULL,
  unit_code            VARCHAR(10)  NOT NULL,
  PRIMARY KEY (vehicle_code),
  KEY ix_unit_product (unit_code, vehicle_product_code)
) ENGINE=InnoDB;

CREATE TABLE amendment (
  amendment_id             INT         NOT NULL AUTO_INCREMENT,
  amendment_agent_code     VARCHAR(10) NOT NULL,
  amendment_agent_serialno INT         NOT NULL,
  amendment_product_code   VARCHAR(10) NOT NULL,
  unit_code                VARCHAR(10) NOT NULL,
  amendment_date           DATE        NOT NULL,
  created_time             TIME        NOT NULL DEFAULT '00:00:00',
  PRIMARY KEY (amendment_id),
  KEY ix_unit_product_date (unit_code, amendment_product_code, amendment_date)
) ENGINE=InnoDB;

-- One row per bundle. The bundle numbers arrive as quoted text and are kept
-- as numbers; the copies in a bundle may be fractional when the maximum per
-- bundle was typed with a fraction. The rows are stored by unit and product,
-- so that replacing one set reads and locks only that set's rows, even when
-- it is most of the table: runs of other sets never wait for it.
CREATE TABLE circ_slip (
  slip_id               INT          NOT NULL AUTO_INCREMENT,
  unit_code             VARCHAR(10)  NOT NULL,
  product_code          VARCHAR(10)  NOT NULL,
  agent_code            VARCHAR(10)  NOT NULL,
  agent_name            VARCHAR(150) NULL,
  agent_loc             VARCHAR(150) NULL,
  agent_dropping_point  VARCHAR(150) NULL,
  agent_route           VARCHAR(100) NULL,
  agent_current_copies  DOUBLE       NOT NULL DEFAULT 0,
  agent_max_copies      INT          NOT NULL DEFAULT 0,
  agent_current_bundles INT          NOT NULL DEFAULT 0,
  agent_max_bundles     INT          NOT NULL DEFAULT 0,
  created_by            INT          NOT NULL DEFAULT 0,
  created_date          VARCHAR(10)  NOT NULL DEFAULT '',
  created_time          VARCHAR(8)   NOT NULL DEFAULT '',
  slno                  INT          NOT NULL DEFAULT 0,
  agent_drop_code       VARCHAR(15)  NULL,
  agent_mal_slip        INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (unit_code, product_code, slip_id),
  KEY ix_slip_id (slip_id),
  KEY ix_unit_product (unit_code, product_code, slno),
  KEY ix_drop (agent_drop_code)
) ENGINE=InnoDB;

-- The program's own: one row per unit and product, written by every run of
-- that set inside its transaction, so that two runs of one set on two nodes
-- of a Galera cluster conflict and only one commits (a lock taken on one
-- node does not hold on the others). Its token tells a run whose COMMIT
-- reply was lost whether that COMMIT was carried out, and the history (the
-- last runs' "token|user|time;", newest first) whether it was carried out
-- and then replaced by a run right after it. A table made before the history
-- column takes it with:
--   ALTER TABLE circulation1213.circ_slip_run
--     ADD COLUMN run_history VARCHAR(1000) NOT NULL DEFAULT '';
CREATE TABLE circ_slip_run (
  unit_code    VARCHAR(10)   NOT NULL,
  product_code VARCHAR(10)   NOT NULL,
  run_by       INT           NOT NULL DEFAULT 0,
  run_at       VARCHAR(19)   NOT NULL DEFAULT '',
  run_token    VARCHAR(32)   NOT NULL DEFAULT '',
  run_history  VARCHAR(1000) NOT NULL DEFAULT '',
  PRIMARY KEY (unit_code, product_code)
) ENGINE=InnoDB;
