
SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE public.batchclaims (
    day text NOT NULL,
    web text NOT NULL,
    searchkey text NOT NULL,
    searchertype integer NOT NULL,
    state text DEFAULT 'open'::text NOT NULL,
    worker text DEFAULT ''::text NOT NULL,
    leaseuntil bigint DEFAULT 0 NOT NULL,
    failures integer DEFAULT 0 NOT NULL,
    blocks integer DEFAULT 0 NOT NULL,
    lasterror text DEFAULT ''::text NOT NULL
);

CREATE TABLE public.batchquery (
    id bigint NOT NULL,
    web text NOT NULL,
    searchkey text NOT NULL,
    searchertype integer NOT NULL,
    CONSTRAINT "Field SearchKey holds at most 30 characters" CHECK ((length(searchkey) <= 30)),
    CONSTRAINT "Field SearcherType holds whole numbers from 0 to 65535" CHECK (((searchertype >= 0) AND (searchertype <= 65535))),
    CONSTRAINT "Field Web holds at most 200 characters" CHECK ((length(web) <= 200))
);

CREATE SEQUENCE public.batchquery_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.batchquery_id_seq OWNED BY public.batchquery.id;

CREATE TABLE public.querysort (
    id bigint NOT NULL,
    web text NOT NULL,
    searchkey text NOT NULL,
    searchertype integer NOT NULL,
    sortnum integer NOT NULL,
    querydate text DEFAULT to_char((CURRENT_DATE)::timestamp with time zone, 'YYYY-MM-DD'::text) NOT NULL,
    url text DEFAULT ''::text NOT NULL,
    outcome text DEFAULT ''::text NOT NULL,
    CONSTRAINT "Field SearchKey holds at most 30 characters" CHECK ((length(searchkey) <= 30)),
    CONSTRAINT "Field SearcherType holds whole numbers from 0 to 65535" CHECK (((searchertype >= 0) AND (searchertype <= 65535))),
    CONSTRAINT "Field SortNum holds whole numbers from -32768 to 32767" CHECK (((sortnum >= '-32768'::integer) AND (sortnum <= 32767))),
    CONSTRAINT "Field Web holds at most 200 characters" CHECK ((length(web) <= 200))
);

CREATE SEQUENCE public.querysort_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.querysort_id_seq OWNED BY public.querysort.id;

CREATE TABLE public.schemaversion (
    version integer NOT NULL
);

ALTER TABLE ONLY public.batchquery ALTER COLUMN id SET DEFAULT nextval('public.batchquery_id_seq'::regclass);

ALTER TABLE ONLY public.querysort ALTER COLUMN id SET DEFAULT nextval('public.querysort_id_seq'::regclass);

INSERT INTO public.batchclaims VALUES ('2026-12-02', 'www.example.com', 'seo', 0, 'done', '', 0, 0, 0, '');

INSERT INTO public.batchquery VALUES (1, 'www.example.com', 'seo', 0);
INSERT INTO public.batchquery VALUES (2, 'blog.example.org', '优化', 3);

INSERT INTO public.querysort VALUES (1, 'it''s.example.net', 'a''b', 1, 0, '2026-12-02', '', 'not found');
INSERT INTO public.querysort VALUES (2, 'blog.example.org', '优化', 2, 12, '2026-12-02', 'https://blog.example.org/p/1', 'ranked');
INSERT INTO public.querysort VALUES (3, 'www.example.com', 'seo', 0, 5, '2026-12-02', 'https://www.example.com/', 'ranked');
INSERT INTO public.querysort VALUES (4, 'www.example.com', 'seo', 1, 0, '2026-12-01', '', 'not found');
INSERT INTO public.querysort VALUES (5, 'www.example.com', 'seo', 0, 7, '2026-12-01', 'https://www.example.com/a?b=1&c=2', 'ranked');

INSERT INTO public.schemaversion VALUES (1);

SELECT pg_catalog.setval('public.batchquery_id_seq', 2, true);

SELECT pg_catalog.setval('public.querysort_id_seq', 5, true);

ALTER TABLE ONLY public.batchclaims
    ADD CONSTRAINT batchclaims_pkey PRIMARY KEY (day, web, searchkey, searchertype);

ALTER TABLE ONLY public.batchquery
    ADD CONSTRAINT batchquery_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.querysort
    ADD CONSTRAINT querysort_pkey PRIMARY KEY (id);

CREATE INDEX querysortkey ON public.querysort USING btree (web, searchkey, searchertype, querydate);

