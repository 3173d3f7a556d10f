-- The calf feeder's database as qvSynchronizer sees it: the settings row of terminal_2017 and the animals and
-- measurements of rest. Times are wall-clock times without a zone, national numbers and farm numbers bigint.
-- The tables carry a few columns the program never touches, as the feeder's own do.

CREATE SCHEMA terminal_2017;
CREATE SCHEMA rest;

CREATE TABLE terminal_2017.quorvel_konfiguration (
    id bigint PRIMARY KEY,
    is_active boolean,
    import_all_animals boolean,
    import_kurvennr integer,
    import_maximum_age_days bigint,
    export_animals boolean,
    unregister_surplus_downstream boolean,
    direction_tiernummer integer
);

CREATE TABLE rest.animal (
    tiere_id bigserial PRIMARY KEY,
    responder_nr bigint,
    einstalldatum date,
    kurvennr integer,
    tier_nr bigint,
    herdbuch_nr text,
    laendercode integer,
    geburtsdatum timestamp without time zone,
    box_id integer,
    score integer,
    tiergruppen_id integer,
    ohrmarken_id bigint,
    note_futter text,
    animal_id_mother bigint,
    calving_ease integer,
    breed integer,
    destination_of_calf integer,
    multiple integer,
    sex integer,
    reason_of_leaving integer,
    is_perished boolean,
    animal_type integer
);

CREATE TABLE rest.body_temperature (
    id bigserial PRIMARY KEY,
    zeitstempel timestamp without time zone NOT NULL,
    tiere_id bigint NOT NULL,
    messsession_id bigint,
    messinstrument_id integer,
    messwert_orig text,
    einheit_orig text,
    messwert_norm double precision,
    bewertung integer
);

CREATE TABLE rest.body_weight (
    id bigserial PRIMARY KEY,
    zeitstempel timestamp without time zone NOT NULL,
    tiere_id bigint NOT NULL,
    messsession_id bigint,
    messinstrument_id integer,
    messwert_orig text,
    einheit_orig text,
    messwert_norm double precision
);

CREATE TABLE rest.quorvel_score (
    id bigserial PRIMARY KEY,
    zeitstempel timestamp without time zone NOT NULL,
    tiere_id bigint NOT NULL,
    messsession_id bigint,
    appearance integer,
    feed integer,
    faeces integer,
    respiratory integer,
    navel integer,
    colostrum integer
);
