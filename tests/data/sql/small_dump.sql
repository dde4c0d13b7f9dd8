--
-- PostgreSQL database dump
--

\restrict umyAExSWu159Rvi7vABs00rGCGA46iBjbTSyZzeoeXYcWQhzAXOQQorcaen7alR

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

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

--
-- Name: settings; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.settings (
    key text NOT NULL,
    value text NOT NULL,
    CONSTRAINT settings_value_check CHECK ((length(value) < 64))
);


ALTER TABLE public.settings OWNER TO postgres;

--
-- Data for Name: settings; Type: TABLE DATA; Schema: public; Owner: postgres
--

COPY public.settings (key, value) FROM stdin;
currency	EUR
vat_rate	0.21
greeting	Grüß Gott, O'Brien
\.


--
-- Name: settings settings_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.settings
    ADD CONSTRAINT settings_pkey PRIMARY KEY (key);


--
-- PostgreSQL database dump complete
--

\unrestrict umyAExSWu159Rvi7vABs00rGCGA46iBjbTSyZzeoeXYcWQhzAXOQQorcaen7alR

