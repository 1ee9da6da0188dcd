"""The line's database on a real PostgreSQL server of our own: leases taken at
once, uploads that survive kills and a stopped server, retests at another
station, conflicts, and the one line each bad connection gives."""
import json
import os
import random
import signal
import socket
import subprocess
import sys
import time

import psycopg
import pytest

from conftest import FTSTATION, REPO, ftstation, plan_text, write_runs
from test_server import serve, until  # noqa: F401 -- the fixture
from ftstation import db as stationdb
from ftstation import line
from ftstation.linemacs import LineMacs
from ftstation.uploader import Uploader
from pgcluster import Cluster

FIRST, LAST = 0x001B4F100000, 0x001B4F10FFFF


@pytest.fixture(scope="session")
def cluster():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    c = Cluster(tcp_port=port)
    yield c
    c.close()


@pytest.fixture
def url(cluster, request):
    name = "t_" + "".join(ch for ch in request.node.name.lower() if ch.isalnum())[:50]
    url = cluster.createdb(name)
    line.init(url)
    return url


def q(url, sql, *args):
    with psycopg.connect(url) as conn:
        return conn.execute(sql, args or None).fetchall()


def finished_runs(records, n, serial="SN", steps=3, station="st", fail=False, base=0x8000):
    """n finished runs, each with its steps, a measurement and a unit of its
    own; with `fail`, step 2 fails."""
    runs = [{"id": f"{serial}-{k:05d}-0000-0000-000000000000", "serial": f"{serial}{k}",
             "fixture": "A", "station": station, "result": "FAIL" if fail else "PASS",
             "start": f"2026-11-24T10:{k // 60 % 60:02d}:{k % 60:02d}.{k:06d}Z",
             "mac": stationdb.mac_text(FIRST + base + k), "mac_index": base + k,
             "steps": [{"name": f"step {i}", "verdict": "FAIL" if fail and i == 2 else "PASS",
                        "measurements": [{"name": "ping_rtt_avg", "value": k % 7, "unit": "ms",
                                          "verdict": "PASS"}] if i == 1 else []}
                       for i in range(1, steps + 1)]} for k in range(n)]
    for r in runs:
        r["end"] = r["start"]
    write_runs(records, runs)
    return [r["id"] for r in runs]


def test_bad_connections_each_give_their_one_line_and_the_grants_do(tmp_path, cluster, url,
                                                                    monkeypatch):
    monkeypatch.setenv("PGPASSWORD", "right")
    cluster.sql("postgres", "DO $$ BEGIN CREATE ROLE ft LOGIN PASSWORD 'right'; "
                "EXCEPTION WHEN duplicate_object THEN NULL; END $$")
    tcp = f"postgresql://ft@127.0.0.1:{cluster.port}/{url.split('/')[3].split('?')[0]}"
    silent = socket.socket()            # a host that takes the call and never answers
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    rows = [
        # (URL, PGPASSWORD, exit status, the line on stderr)
        ("postgresql://ft@db.line1:99999/x", None, 2, "URL does not parse: Port out of range"),
        ("mysql://db.line1/x", None, 2, "must begin with postgresql://"),
        ("postgresql://ft:secret@db.line1/x", None, 2, "holds a password: give it in PGPASSWORD"),
        (tcp, "wrong", 1, f"127.0.0.1:{cluster.port}/{tcp.rsplit('/', 1)[1]}: "
                          "wrong password for user ft"),
        (tcp, None, 1, "user ft needs a password: set PGPASSWORD or ~/.pgpass"),
        ("postgresql://ft@db.invalid/ftline", None, 1, "db.invalid/ftline: unknown host db.invalid"),
        (f"postgresql://ft@127.0.0.1:{cluster.port + 1 if cluster.port < 65535 else 1}/x", None, 1,
         "cannot be reached (connection refused"),
        (f"postgresql://ft@127.0.0.1:{silent.getsockname()[1]}/x", None, 1,
         "no answer within 3 s (host unreachable?)"),
    ]
    for target, password, status, text in rows:
        env = {"PGPASSWORD": password} if password else {"PGPASSWORD": ""}
        r = ftstation("line-init", target, env=env)
        assert (r.returncode, r.stdout) == (status, ""), (target, r.stderr)
        assert len(r.stderr.splitlines()) == 1 and text in r.stderr, (target, r.stderr)
    silent.close()
    # The right password, as a station logs in with the README's grants.
    readme = open(os.path.join(REPO, "README.md")).read()
    grants = next(b for b in readme.split("```sql")[1:] if "GRANT" in b).split("```")[0]
    cluster.sql(tcp.rsplit("/", 1)[1], grants)
    records = tmp_path / "rec"
    finished_runs(records, 3)
    with stationdb.StationDB(records) as db:
        macs = LineMacs(db, records, line.Link(tcp), "st", lease=2)
        # The lease begins past the addresses the folder gave before it joined.
        assert [macs.mac_for(f"N{k}", FIRST, LAST)[1] for k in range(3)] == [0x8003, 0x8004, 0x8005]
    r = ftstation("upload", "--records", records, "--line", tcp, env={"PGPASSWORD": "right"})
    assert (r.returncode, r.stdout) == (0, "3 runs uploaded, 0 left\n"), r.stderr
    r = ftstation("line-init", url)
    assert r.returncode == 0 and "schema version 1 (already up to date)" in r.stdout, r.stderr


LEASER = """
import os, sys, time
sys.path.insert(0, {station!r})
from ftstation import db as stationdb, line
from ftstation.linemacs import LineMacs
records, url, station, go = sys.argv[1:]
db = stationdb.StationDB(records)
macs = LineMacs(db, records, line.Link(url), station, lease=2)
while not os.path.exists(go):
    time.sleep(0.002)
for k in range(50):
    print(macs.mac_for(f"{{station}}-{{k}}", {first}, {last})[0], flush=True)
"""


def test_two_stations_taking_leases_at_once_never_share_an_address(tmp_path, url):
    script = LEASER.format(station=os.path.join(REPO, "station"), first=FIRST, last=LAST)
    go = tmp_path / "go"
    procs = [subprocess.Popen([sys.executable, "-c", script, tmp_path / s, url, s, go],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for s in ("st1", "st2")]
    time.sleep(1.0)
    go.touch()
    macs = []
    for p in procs:
        out, err = p.communicate(timeout=120)
        assert p.returncode == 0, err
        macs += out.split()
    assert len(macs) == 100 and len(set(macs)) == 100
    # Both stations took their 25 leases of 2 through the line, and wrote each unit there.
    assert q(url, "SELECT station, count(*), sum(last_index - first_index + 1) FROM mac_lease "
                  "GROUP BY station ORDER BY 1") == [("st1", 25, 50), ("st2", 25, 50)]
    assert sorted(m for (m,) in q(url, "SELECT mac FROM unit")) == sorted(macs)
    assert q(url, "SELECT next FROM mac_block") == [(100,)]


def test_the_uploader_killed_mid_batch_loses_and_doubles_nothing(tmp_path, url):
    records = tmp_path / "rec"
    ids = finished_runs(records, 400)
    rng = random.Random(26)
    for _ in range(12):
        p = subprocess.Popen([FTSTATION, "upload", "--records", records, "--line", url,
                              "--batch", "7"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.2, 0.9))
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=10)
    r = ftstation("upload", "--records", records, "--line", url)
    assert r.returncode == 0 and r.stdout.endswith(" runs uploaded, 0 left\n"), r.stdout + r.stderr
    assert int(r.stdout.split()[0]) < 400             # the killed uploaders did most of it
    assert sorted(i for (i,) in q(url, "SELECT id FROM run")) == ids
    assert q(url, "SELECT count(*), count(DISTINCT (run_id, idx)) FROM step") == [(1200, 1200)]
    assert q(url, "SELECT count(*) FROM unit") == [(400,)]
    assert q(url, "SELECT count(*) FROM measurement") == [(400,)]




def line_station(folder, name, url, fixtures=("A", "B"), lease=4):
    folder.mkdir()
    (folder / "plan.toml").write_text(plan_text("one_step.toml"))
    path = folder / "station.toml"
    path.write_text(f'[station]\nid = "{name}"\nplan = "plan.toml"\nrecords = "rec"\n'
                    f'[line]\ndatabase = "{url}"\nlease = {lease}\n'
                    + "".join(f'[[fixture]]\nname = "{f}"\nsimulated = true\n' for f in fixtures))
    return path


def test_three_stations_upload_every_run_once_with_unique_macs(tmp_path, url, serve):
    stations = [serve(line_station(tmp_path / f"st{k}", f"st{k}", url)) for k in range(3)]
    serials = []
    for round in range(3):
        for k, s in enumerate(stations):
            for f in "AB":
                serials.append(f"SN{round}{k}{f}")
                assert s.call("POST", f"/api/fixtures/{f}/start", {"serial": serials[-1]})[0] == 202
        for s in stations:
            for f in "AB":
                assert s.until(f, "finished")["result"] == "PASS"
    # A unit of st0 retested at st1 keeps its MAC.
    assert stations[1].call("POST", "/api/fixtures/A/start", {"serial": "SN00A"})[0] == 202
    retest = stations[1].until("A", "finished")
    until("every run on the line", lambda: all(
        s.call("GET", "/api/status")[1]["line"]["queued"] == 0 for s in stations))
    runs = q(url, "SELECT serial, mac, station FROM run ORDER BY started")
    assert len(runs) == 19 and len(q(url, "SELECT DISTINCT id FROM run")) == 19
    assert {s for s, _, _ in runs} == set(serials)
    macs = dict(q(url, "SELECT serial, mac FROM unit"))
    assert len(macs) == 18 and len(set(macs.values())) == 18
    assert retest["mac"] == macs["SN00A"] and (runs[-1][0], runs[-1][2]) == ("SN00A", "st1")
    for s in stations:
        assert s.call("GET", "/api/status")[1]["line"] == {"queued": 0, "last_error": None,
                                                           "conflicts": []}


def test_runs_queue_while_the_server_is_stopped_and_drain_after(tmp_path, cluster, url, serve):
    s = serve(line_station(tmp_path / "st", "st", url, fixtures=("A",)))
    for serial in ("SN1", "SN2", "SN3"):
        if serial == "SN2":           # the first unit took the lease: the station goes on
            until("SN1 uploaded", lambda: s.call("GET", "/api/status")[1]["line"]["queued"] == 0)
            cluster.stop()
        assert s.call("POST", "/api/fixtures/A/start", {"serial": serial})[0] == 202
        assert s.until("A", "finished")["result"] == "PASS"
    try:
        until("the queue", lambda: s.call("GET", "/api/status")[1]["line"]["queued"] == 2)
        status = s.call("GET", "/api/status")[1]["line"]
        until("the error", lambda: s.call("GET", "/api/status")[1]["line"]["last_error"])
        assert "cannot be reached" in s.call("GET", "/api/status")[1]["line"]["last_error"]
    finally:
        cluster.start()
    until("the queue drained", lambda: s.call("GET", "/api/status")[1]["line"] ==
          {"queued": 0, "last_error": None, "conflicts": []})
    assert status["conflicts"] == []
    assert q(url, "SELECT serial, count(*) FROM run GROUP BY serial ORDER BY 1") == \
        [("SN1", 1), ("SN2", 1), ("SN3", 1)]
    r = ftstation("upload", tmp_path / "st" / "station.toml")
    assert (r.returncode, r.stdout) == (0, "0 runs uploaded, 0 left\n"), r.stderr


def test_a_retest_elsewhere_keeps_its_mac_and_a_conflict_is_kept(tmp_path, url):
    def station(name, link_url=url):
        records = tmp_path / name
        db = stationdb.StationDB(records)
        return db, LineMacs(db, records, line.Link(link_url), name, lease=4)

    db_a, a = station("A")
    mac, index = a.mac_for("SN1", FIRST, LAST)
    db_b, b = station("B")
    assert b.mac_for("SN1", FIRST, LAST) == (mac, index)        # the line's MAC, not a lease's
    assert b.mac_for("SN2", FIRST, LAST)[1] == 4                 # B's own lease: 4 to 7
    # C tested SN2, SN5 and SN3 before it joined the line, with MACs of its own.
    c_records = tmp_path / "C"
    with stationdb.StationDB(c_records) as db_c:
        assert db_c.mac_for("SN2", FIRST, LAST)[1] == 0
        db_c.mac_for("SN5", FIRST, LAST, 1)
        db_c.mac_for("SN3", FIRST, LAST, 9)
    up = Uploader(c_records, url, "C", block=(FIRST, LAST))
    try:
        assert up.drain() == 0
        found = {(c["serial"], c["kind"], c["holder"]) for c in up.status()["conflicts"]}
    finally:
        up.stop()
    assert found == {("SN2", "serial", stationdb.mac_text(FIRST + 4)), ("SN2", "mac", "SN1")}
    # The line moved its block past C's addresses, and A passes over the one C gave SN5.
    assert q(url, "SELECT next FROM mac_block") == [(10,)]
    assert a.mac_for("SN4", FIRST, LAST)[1] == 2
    assert q(url, "SELECT station, mac_index FROM mac_unused ORDER BY 2") == \
        [("A", 3), ("B", 5), ("B", 6), ("B", 7)]
    # With the line out of reach, B goes on with its lease, then refuses a new unit.
    db_b.close()
    b_records = tmp_path / "B"
    db_b = stationdb.StationDB(b_records)
    off = LineMacs(db_b, b_records, line.Link(url.replace("host=", "host=/nowhere")),
                          "B", lease=4)
    assert [off.mac_for(f"X{k}", FIRST, LAST)[1] for k in range(3)] == [5, 6, 7]
    with pytest.raises(stationdb.MacError, match="MAC leases are used up, and the line cannot "
                                                 "give one: .*cannot be reached"):
        off.mac_for("X4", FIRST, LAST)
    # A plan whose block overlaps the line's is refused.
    db_d, d = station("D")
    with pytest.raises(stationdb.MacError, match="overlaps the line's block 00:1B:4F:10:00:00 to"):
        d.mac_for("SN9", FIRST + 16, LAST + 16)
    for db in (db_a, db_b, db_d):
        db.close()


def test_the_report_over_the_line_breaks_it_down_per_station(tmp_path, url):
    for station, n, fail, base in (("st1", 6, False, 0x100), ("st2", 4, True, 0x200)):
        finished_runs(tmp_path / station, n, serial=station, station=station, fail=fail, base=base)
        assert ftstation("upload", "--records", tmp_path / station, "--line", url).returncode == 0
    for args, expected in (
            ((), {"units": 10, "runs": 10, "first_pass_yield": 0.6, "ping_n": [10],
                  "pareto": [{"step": "step 2", "failures": 4}],
                  "fixtures": [{"station": "st1", "fixture": "A", "runs": 6, "yield": 1.0},
                               {"station": "st2", "fixture": "A", "runs": 4, "yield": 0.0}]}),
            (("--station", "st2"), {"units": 4, "runs": 4, "first_pass_yield": 0.0}),
            (("--since", "2026-11-25"), {"units": 0, "runs": 0, "fixtures": []})):
        r = ftstation("report", url, *args, "--out", tmp_path / "r.html", "--json",
                      tmp_path / "r.json")
        assert r.returncode == 0, r.stderr
        found = json.loads((tmp_path / "r.json").read_text())
        found["ping_n"] = [m["n"] for m in found["measurements"]]
        assert {k: found[k] for k in expected} == expected, args
    r = ftstation("report", "postgresql://ft@db.invalid/ftline", "--out", tmp_path / "x.html")
    assert (r.returncode, r.stderr) == (1, "ftstation: the line database db.invalid/ftline: "
                                           "unknown host db.invalid\n")
