// quellorctl serve: the style sheet, the script and the icon, served from the
// binary. No build step and nothing fetched: what is here is what runs.
#include <cstring>

#include "serve/Web.h"

namespace qctl {
namespace web {

namespace {

// Holds the static files of the live pages as text and finds one by its request path. Style sheet
// and script meet in the badge #live: the script writes data-state and the selectors here colour
// it, while "connecting" has no rule and keeps the muted look. A state renamed in one must be
// renamed in the other. The dark scheme replaces the colour variables except --ok, --warn and
// --bad. Sizes in rem follow the root font: a window 1000px wide gives 11 + 8 = 19px, 600px gives
// 14.6px and is held at 15px, 1920px gives 29.1px and is held at 26px.
char const kStyle[] = R"CSS(
:root { --fg: #1b1f24; --bg: #f6f7f9; --card: #fff; --line: #d0d5dc; --muted: #5c6570; --accent: #0b5cad;
  --ok: #1f7a3a; --warn: #a15c00; --bad: #b3261e; font-size: clamp(15px, 1.1vw + 8px, 26px); }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e6e9ed; --bg: #111417; --card: #1b1f24; --line: #38404a; --muted: #9aa4ae; --accent: #6cb2ff; }
}
* { box-sizing: border-box; }
body { margin: 0; font-family: system-ui, sans-serif; color: var(--fg); background: var(--bg); line-height: 1.4; }
header { position: sticky; top: 0; z-index: 1; display: flex; flex-wrap: wrap; align-items: center;
  justify-content: space-between; gap: .4rem 1rem; padding: .5rem 1rem; background: var(--card);
  border-bottom: 1px solid var(--line); }
nav { display: flex; flex-wrap: wrap; gap: .2rem .9rem; }
nav a { color: var(--accent); text-decoration: none; font-weight: 600; }
nav a[aria-current="page"] { color: var(--fg); border-bottom: 2px solid var(--accent); }
#live { margin: 0; font-size: .85rem; padding: .15rem .6rem; border-radius: 1rem; border: 1px solid var(--line);
  color: var(--muted); }
#live[data-state="live"] { color: var(--ok); border-color: var(--ok); }
#live[data-state="lost"], #live[data-state="database-lost"] { color: #fff; background: var(--bad);
  border-color: var(--bad); }
#live[data-state="back"] { color: #fff; background: var(--ok); border-color: var(--ok); }
main { padding: .5rem 1rem 2rem; max-width: 110rem; margin: 0 auto; }
h1 { font-size: 1.5rem; margin: .6rem 0; }
h2 { font-size: 1.1rem; margin: 1.2rem 0 .4rem; }
h2 small { color: var(--muted); font-weight: normal; }
section { background: var(--card); border: 1px solid var(--line); border-radius: .5rem; padding: .2rem .8rem .8rem;
  margin: .8rem 0; }
a { color: var(--accent); }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { text-align: left; padding: .25rem .5rem; border-bottom: 1px solid var(--line); vertical-align: top; }
th { color: var(--muted); font-weight: 600; }
.n { text-align: right; }
td { max-width: 24rem; overflow-wrap: break-word; }
td.name, code { white-space: pre-wrap; }
th { overflow-wrap: normal; }
table.fields th { width: 16rem; }
.empty { color: var(--muted); }
.failure { color: var(--bad); }
ul.counts { display: flex; flex-wrap: wrap; gap: 1rem; list-style: none; padding: 0; margin: .4rem 0; }
ul.counts li { min-width: 8rem; }
ul.counts .count { display: block; font-size: 2rem; font-weight: 700; }
ul.counts .label { color: var(--muted); }
ul.inks { list-style: none; padding: 0; margin: 0; }
ul.inks li { display: grid; grid-template-columns: 9rem 1fr 4rem; align-items: center; gap: .6rem; margin: .3rem 0; }
ul.inks .level { text-align: right; font-variant-numeric: tabular-nums; }
svg.bar { width: 100%; height: 1rem; }
svg.bar .track { fill: var(--line); }
.ink-black { fill: #222; } .ink-cyan { fill: #00a6d6; } .ink-light_cyan { fill: #7fd8f0; }
.ink-magenta { fill: #d0157f; } .ink-light_magenta { fill: #f08cc4; } .ink-yellow { fill: #f2c200; }
ul.flags { display: flex; flex-wrap: wrap; gap: .3rem; list-style: none; padding: 0; }
ul.flags li { padding: .1rem .5rem; border: 1px solid var(--line); border-radius: .3rem; font-size: .85rem; }
ul.flags.set li { border-color: var(--bad); color: var(--bad); font-weight: 600; }
ul.flags.set li.none { border-color: var(--ok); color: var(--ok); }
svg.robot { width: 100%; height: auto; max-height: 70vh; display: block; }
svg.robot .unit rect { fill: var(--bg); stroke: var(--line); stroke-width: 2; }
svg.robot .unit.busy rect { stroke: var(--warn); }
svg.robot text { fill: var(--fg); font-size: 15px; }
svg.robot text.value, svg.robot text.none { fill: var(--muted); font-size: 13px; }
svg.robot text.job { fill: var(--accent); }
svg.robot .disc circle { fill: #c7ccd3; stroke: #6b7480; stroke-width: 1.5; }
svg.robot .disc circle.hole { fill: var(--bg); }
nav.pages { display: flex; gap: 1rem; align-items: center; margin: .5rem 0; }
nav.pages span { color: var(--muted); }
footer { color: var(--muted); font-size: .8rem; text-align: center; padding: 1rem; }
@media (max-width: 40rem) { ul.inks li { grid-template-columns: 6rem 1fr 3rem; } table.fields th { width: auto; } }
)CSS";

// Keeps the page current: on each change the server announces, the page is
// fetched again and its <main> replaced; the badge says whether the server
// and the database are reachable. Without JavaScript the page reloads.
char const kScript[] = R"JS('use strict';
(function () {
  var badge = document.getElementById('live');
  if (!badge || !window.EventSource || !window.fetch || !window.DOMParser) return;
  var noscript = document.querySelector('noscript');
  if (noscript) noscript.remove();
  var lost = false;
  var databaseLost = false;
  var busy = false;
  var again = false;
  var backTimer = 0;
  var polling = '';
  function show(state, text) {
    badge.setAttribute('data-state', state);
    badge.textContent = text;
  }
  function settle() {
    if (lost) show('lost', 'Connection to the server lost, retrying\u2026');
    else if (databaseLost) show('database-lost', 'Database unreachable, retrying\u2026');
    else show('live', polling ? 'Live, looking every second' : 'Live');
  }
  function back(text) {
    show('back', text);
    clearTimeout(backTimer);
    backTimer = setTimeout(settle, 3000);
  }
  function refresh() {
    if (busy) { again = true; return; }
    busy = true;
    fetch(location.href, { credentials: 'same-origin', cache: 'no-store', headers: { 'Accept': 'text/html' } })
      .then(function (response) { return response.text(); })
      .then(function (text) {
        var fresh = new DOMParser().parseFromString(text, 'text/html');
        var main = fresh.getElementById('main');
        var current = document.getElementById('main');
        if (main && current) current.replaceWith(document.adoptNode(main));
        if (fresh.title) document.title = fresh.title;
        document.body.setAttribute('data-database', fresh.body.getAttribute('data-database') || 'up');
        document.body.setAttribute('data-refreshed', String(Date.now()));
      })
      .catch(function () {})
      .then(function () {
        busy = false;
        if (again) { again = false; refresh(); }
      });
  }
  var source = new EventSource('/events');
  source.addEventListener('open', function () {
    if (lost) { lost = false; back('Connection back'); refresh(); } else settle();
  });
  source.addEventListener('error', function () {
    lost = true;
    settle();
    // A refused stream is not retried by the browser: reload as without
    // JavaScript until it is accepted again.
    if (source.readyState === EventSource.CLOSED) setTimeout(function () { location.reload(); }, 5000);
  });
  source.addEventListener('change', function () { refresh(); });
  source.addEventListener('database', function (event) {
    var state = JSON.parse(event.data);
    // How the server learns of changes: its notifications, or a look every
    // second (the badge's title says why).
    polling = state.polling || '';
    badge.setAttribute('data-wait', polling ? 'poll' : 'notify');
    badge.title = polling;
    if (state.up) {
      if (databaseLost) { databaseLost = false; back('Database back'); refresh(); } else settle();
    } else {
      databaseLost = true;
      settle();
      refresh();
    }
  });
  show('connecting', 'Connecting\u2026');
})();
)JS";

// A disc with its hole, drawn in a box of 32 units: the radius of 14 plus half the stroke of 2
// reaches 15 from the centre at 16, so the rim runs from 1 to 31 and is not cut off. The colours
// are written out because an icon is a document of its own and cannot see the variables of the
// style sheet. The grey is the one of the discs in the robot drawing and the blue is the light
// scheme's --accent, so a change of either there has to be repeated here.
char const kIcon[] =
    R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="14" fill="#c7ccd3" stroke="#0b5cad" stroke-width="2"/><circle cx="16" cy="16" r="4" fill="#fff"/></svg>
)SVG";

Asset const kAssets[] = {
    {"/static/view.css", "text/css; charset=utf-8", kStyle},
    {"/static/live.js", "text/javascript; charset=utf-8", kScript},
    {"/static/icon.svg", "image/svg+xml", kIcon},
};

} // namespace

// Looks the path up by comparing it with each row in turn, which is enough for a table this short.
// The match is exact, with no prefix, case folding or query handling: "/static/view.css" finds the
// style sheet, while "/static/view.css?v=1" and "/static/" find nothing. The result points into
// kAssets, which lives as long as the program, so the caller may keep the pointer and must not
// free it.
Asset const* FindAsset(std::string const& path)
{
    // `a` has to be a reference: its address is returned, and the address of a copy would dangle
    // as soon as the loop was left.
    for (auto const& a : kAssets)
        if (path == a.path)
            return &a;
    // Null is the only sign of an unknown path, an empty one included, so a caller has to test for
    // it before reading the asset.
    return nullptr;
}

} // namespace web
} // namespace qctl
