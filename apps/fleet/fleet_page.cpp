#include "fleet_page.h"

namespace tavoline::fleet {

const char* pageHtml() {
    return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavoline plant view</title>
<link rel="stylesheet" href="/fleet.css">
</head>
<body data-updates="0">
<header>
  <h1>Plant maintenance</h1>
  <span id="live" class="live">connecting</span>
  <span id="summary"></span>
</header>
<section id="machines" aria-label="Machines"></section>
<section class="filters">
  <label>Machine <select id="filter-machine"><option value="">all machines</option></select></label>
  <label>State <select id="filter-state">
    <option value="">all states</option>
    <option value="due">due</option>
    <option value="due_soon">due soon</option>
    <option value="not_due">not due</option>
  </select></label>
  <span id="count"></span>
</section>
<main>
<table id="due">
  <thead><tr><th>Machine</th><th>Item</th><th>Name</th><th>State</th><th class="num">Remaining</th><th class="num">Interval</th><th>Due at</th><th>Status</th></tr></thead>
  <tbody></tbody>
</table>
<section id="journal" hidden>
  <h2>Journal of <span id="journal-machine"></span></h2>
  <table><thead><tr><th class="num">Seq</th><th>Time</th><th>Kind</th><th class="num">Item</th><th>Name</th><th>Old</th><th>New</th><th>Outcome</th></tr></thead>
  <tbody></tbody></table>
</section>
</main>
<script src="/fleet.js"></script>
</body>
</html>
)html";
}

const char* pageStyle() {
    return R"css(body { font-family: "DejaVu Sans", sans-serif; margin: 0; color: #1b1f23; background: #f4f5f7; }
header { display: flex; gap: 1em; align-items: baseline; padding: .6em 1em; background: #25364a; color: #fff; }
h1 { font-size: 1.2em; margin: 0; }
h2 { font-size: 1em; }
.live { font-size: .85em; padding: .1em .5em; border-radius: .3em; background: #6b7785; }
.live.on { background: #2e7d32; }
#machines { display: flex; flex-wrap: wrap; gap: .4em; padding: .6em 1em; }
.machine { border: 1px solid #c5cbd3; border-radius: .3em; padding: .2em .5em; background: #fff; cursor: pointer; font-size: .85em; }
.machine.offline { background: #fdecea; border-color: #d32f2f; }
.filters { padding: 0 1em .5em; display: flex; gap: 1.5em; align-items: center; }
main { padding: 0 1em 1em; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { border-bottom: 1px solid #e1e4e8; padding: .25em .5em; text-align: left; font-size: .9em; }
th { background: #e9ecef; position: sticky; top: 0; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.due td.state { color: #b71c1c; font-weight: bold; }
tr.due_soon td.state { color: #e65100; }
tr.offline { color: #7a7a7a; }
td.status.offline { color: #b71c1c; }
a.mid { color: inherit; }
)css";
}

const char* pageScript() {
    return R"js('use strict';
// The plant's due list: loaded once, then kept current by the server's event stream.
(function () {
  const view = { updates: 0, lastEventAt: 0, machines: new Map(), journalOf: '', journalRows: new Map() };
  window.fleetView = view;
  const $ = (id) => document.getElementById(id);
  const keyOf = (m) => m.plant + '/' + m.machine;
  const stateText = { due: 'due', due_soon: 'due soon', not_due: 'not due' };

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  function statusText(m) {
    if (m.online) return 'online';
    return m.offline_since ? 'offline since ' + m.offline_since : 'offline';
  }
  function api(path) {
    return fetch(path, { credentials: 'same-origin', cache: 'no-store' }).then((r) => {
      if (!r.ok) throw new Error(path + ': ' + r.status);
      return r.json();
    });
  }

  let renderQueued = false;
  function render() {
    if (renderQueued) return;
    renderQueued = true;
    setTimeout(draw, 0);
  }
  function draw() {
    renderQueued = false;
    const fm = $('filter-machine').value;
    const fs = $('filter-state').value;
    const list = [];
    for (const m of view.machines.values()) {
      if (fm && keyOf(m) !== fm) continue;
      for (const it of m.items || []) if (!fs || it.state === fs) list.push([m, it]);
    }
    list.sort((a, b) => {
      const da = a[1].due_at, db = b[1].due_at;
      if (da !== db) {
        if (da === null || da === undefined) return 1;
        if (db === null || db === undefined) return -1;
        return da < db ? -1 : 1;
      }
      const ka = keyOf(a[0]), kb = keyOf(b[0]);
      if (ka !== kb) return ka < kb ? -1 : 1;
      return a[1].item < b[1].item ? -1 : a[1].item > b[1].item ? 1 : 0;
    });
    const body = document.createElement('tbody');
    for (const [m, it] of list) {
      const tr = el('tr', null, (it.state || '') + (m.online ? '' : ' offline'));
      tr.dataset.key = keyOf(m) + '/' + it.item;
      tr.dataset.updatedAt = String(m.receivedAt || 0);
      const idCell = el('td');
      const a = el('a', m.machine, 'mid');
      a.href = '#';
      a.title = m.plant;
      a.addEventListener('click', (ev) => { ev.preventDefault(); $('filter-machine').value = keyOf(m); showJournal(keyOf(m)); render(); });
      idCell.appendChild(a);
      tr.appendChild(idCell);
      tr.appendChild(el('td', it.item, 'num item'));
      tr.appendChild(el('td', it.name, 'name'));
      tr.appendChild(el('td', stateText[it.state] || it.state, 'state'));
      tr.appendChild(el('td', it.remaining, 'num remaining'));
      tr.appendChild(el('td', it.interval, 'num interval'));
      tr.appendChild(el('td', it.due_at || '', 'due-at'));
      tr.appendChild(el('td', statusText(m), 'status' + (m.online ? '' : ' offline')));
      body.appendChild(tr);
    }
    $('due').replaceChild(body, $('due').tBodies[0]);
    $('count').textContent = list.length + ' items';

    const strip = $('machines');
    strip.textContent = '';
    const select = $('filter-machine');
    const keep = select.value;
    while (select.options.length > 1) select.remove(1);
    let offline = 0;
    for (const m of [...view.machines.values()].sort((a, b) => (keyOf(a) < keyOf(b) ? -1 : 1))) {
      if (!m.online) offline++;
      const b = el('span', m.machine + ': ' + statusText(m), 'machine' + (m.online ? '' : ' offline'));
      b.dataset.key = keyOf(m);
      if (m.link && m.link.state) b.title = 'link: ' + m.link.state;
      b.addEventListener('click', () => { select.value = keyOf(m); showJournal(keyOf(m)); render(); });
      strip.appendChild(b);
      const o = el('option', m.plant + ' / ' + m.machine);
      o.value = keyOf(m);
      select.appendChild(o);
    }
    select.value = keep;
    $('summary').textContent = view.machines.size + ' machines, ' + offline + ' offline';
    document.body.dataset.updates = String(view.updates);
  }

  function apply(m) {
    m.receivedAt = Date.now();
    const old = view.machines.get(keyOf(m));
    if (!m.items && old) m.items = old.items;
    view.machines.set(keyOf(m), m);
  }

  function load() {
    return Promise.all([api('/api/machines'), api('/api/due')]).then(([machines, due]) => {
      view.machines.clear();
      for (const m of machines) { m.items = []; apply(m); }
      for (const it of due) {
        const m = view.machines.get(keyOf(it));
        if (m) m.items.push(it);
      }
      render();
      if (view.journalOf) showJournal(view.journalOf);
    });
  }

  function journalRow(r) {
    const tr = el('tr');
    tr.dataset.seq = r.seq;
    for (const [v, c] of [[r.seq, 'num'], [r.time], [r.kind], [r.item, 'num'], [r.name], [r.old], [r.new], [r.outcome]])
      tr.appendChild(el('td', v === undefined || v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : v, c));
    return tr;
  }
  // The shown journal merges the rows fetched and the rows pushed meanwhile, by seq.
  function drawJournal() {
    const body = $('journal').querySelector('tbody');
    body.textContent = '';
    const rows = [...view.journalRows.values()].sort((a, b) => b.seq - a.seq);
    for (const r of rows) body.appendChild(journalRow(r));
  }
  function showJournal(key) {
    view.journalOf = key;
    view.journalRows = new Map();
    const box = $('journal');
    if (!key) { box.hidden = true; return; }
    const [plant, machine] = [key.slice(0, key.indexOf('/')), key.slice(key.indexOf('/') + 1)];
    $('journal-machine').textContent = machine;
    box.hidden = false;
    drawJournal();
    api('/api/journal?plant=' + encodeURIComponent(plant) + '&machine=' + encodeURIComponent(machine)).then((rows) => {
      if (view.journalOf !== key) return;
      for (const r of rows) view.journalRows.set(r.seq, r);
      drawJournal();
    });
  }

  $('filter-machine').addEventListener('change', () => { showJournal($('filter-machine').value); render(); });
  $('filter-state').addEventListener('change', render);

  function listen() {
    const es = new EventSource('/api/events');
    es.onopen = () => { $('live').textContent = 'live'; $('live').className = 'live on'; load(); };
    es.onerror = () => { $('live').textContent = 'reconnecting'; $('live').className = 'live'; };
    es.addEventListener('machine', (e) => {
      apply(JSON.parse(e.data));
      view.updates++;
      view.lastEventAt = Date.now();
      render();
    });
    es.addEventListener('journal', (e) => {
      const r = JSON.parse(e.data);
      view.updates++;
      view.lastEventAt = Date.now();
      if (view.journalOf === r.plant + '/' + r.machine) {
        view.journalRows.set(r.seq, r);
        drawJournal();
      }
    });
    es.addEventListener('resync', load);
  }
  listen();
})();
)js";
}

}  // namespace tavoline::fleet
