// Checks index.html once its script has run, as a reader would use it:
// clicks the headings, the summary's counts and the pass rates, types
// filters, turns a page and follows a link to a row, and after each step
// compares the rows shown with what the rows' own cells say they should be.
// Written into the page (pre#probe) as lines: "FAIL: ...", "ms STEP N"
// (what the table's handler took, data-ms: load, sort-reserve,
// sort-reserve-descending, filter-label, filter-label-typed, filter-reserve)
// and, last, "probe: done".
// page_in_chromium.sh puts it before the page's </body> with EXPECTED_ROWS
// set; it runs on the load event, all at once, since a DOM dump does not
// wait for timers (and under virtual time performance.now() stands still).
window.addEventListener('load', () => {
  'use strict';
  const lines = [];
  const fail = (what) => lines.push('FAIL: ' + what);
  try {
    const table = document.getElementById('conditions');
    const body = table.tBodies[0];
    const keys = Array.from(table.tHead.rows[0].cells).map((th) => th.dataset.key);
    const column = (key) => keys.indexOf(key);
    const rows = Array.from(body.rows);
    // The rows a reader sees, in the order shown.
    const shownRows = () => Array.from(body.rows).filter((row) => row.getClientRects().length > 0);
    const numberIn = (row, key) => {
      const text = row.cells[column(key)].getAttribute('data-value');
      return text === null ? NaN : Number(text);
    };
    const textIn = (row, key) => row.cells[column(key)].textContent;
    const countOf = (id) => Number(document.getElementById(id).dataset.count);
    const shownCount = () => Number(document.getElementById('shown').textContent.split(' ')[0].replace(/,/g, ''));
    // A step of the page's own: a hash change is handled at once, as the
    // browser would a moment later.
    const hashChanged = () => window.dispatchEvent(new HashChangeEvent('hashchange'));
    const click = (element) => {
      element.click();
      hashChanged();
    };
    const record = (action) => lines.push('ms ' + action + ' ' + table.dataset.ms);

    if (rows.length !== EXPECTED_ROWS) fail(`${rows.length} rows, expected ${EXPECTED_ROWS}`);
    if (countOf('count-total') !== rows.length) fail('count-total is not the rows');
    const counts = [['count-passed', 'passed'], ['count-failed', 'failed'], ['count-errors', 'error']];
    // Under --strict the noted conditions have a count of their own.
    if (document.getElementById('count-noted')) counts.push(['count-noted', 'noted']);
    for (const [id, outcome] of counts) {
      const counted = rows.filter((row) => row.dataset.outcome === outcome).length;
      if (countOf(id) !== counted) fail(`${id} says ${countOf(id)}, the rows ${counted}`);
    }
    // Each outcome has a colour of its own, the same in every row of it.
    const colours = new Map();
    for (const row of rows) {
      const colour = getComputedStyle(row.cells[0]).borderLeftColor;
      const seen = colours.get(row.dataset.outcome);
      if (seen !== undefined && seen !== colour) fail(`${row.id}: coloured unlike its outcome's other rows`);
      colours.set(row.dataset.outcome, colour);
    }
    if (new Set(colours.values()).size !== colours.size) {
      fail('two outcomes share a colour: ' + JSON.stringify(Array.from(colours)));
    }
    const positions = new Set();
    let seenPassed = false;
    for (const row of rows) {
      if (row.id !== 'row-' + row.dataset.position) fail(`row ${row.id} has data-position ${row.dataset.position}`);
      positions.add(row.dataset.position);
      if (row.dataset.outcome === 'passed') seenPassed = true;
      else if (seenPassed) fail(`${row.id}: a failure or error after a passed condition`);
      const notes = numberIn(row, 'notes');
      if (row.cells[column('notes')].classList.contains('has-notes') !== (notes !== 0)) {
        fail(`${row.id}: the notes cell is coloured as it should not be`);
      }
      if (!row.cells[0].querySelector('a[href]')) fail(`${row.id}: its name links nowhere`);
    }
    if (positions.size !== rows.length) fail('the rows\' positions are not distinct');
    const page = Math.min(rows.length, 100);
    if (table.dataset.action !== 'load') fail(`the table's last action is ${table.dataset.action}, not load`);
    if (shownRows().length !== page) fail(`${shownRows().length} rows shown at first, expected ${page}`);
    record('load');

    // The rows in the order of `key` as this probe sorts them: by number,
    // missing numbers last, ties in the page's order.
    const sortedBy = (key, descending) => rows.map((row, i) => ({row, i, value: numberIn(row, key)}))
      .sort((a, b) => {
        const aMissing = Number.isNaN(a.value);
        const bMissing = Number.isNaN(b.value);
        if (aMissing || bMissing) return aMissing === bMissing ? a.i - b.i : aMissing ? 1 : -1;
        if (a.value !== b.value) return (a.value < b.value ? -1 : 1) * (descending ? -1 : 1);
        return a.i - b.i;
      }).map((entry) => entry.row);
    let order = rows;
    // Checks that the page shows the first rows of `expected` in its order.
    const checkPage = (what, expected, from = 0) => {
      const shown = shownRows();
      const wanted = expected.slice(from, from + page);
      if (shown.length !== wanted.length || shown.some((row, i) => row !== wanted[i])) {
        fail(`${what}: the rows shown are not the ${wanted.length} asked for`);
      }
    };
    const checkSorted = (key, descending, what) => {
      order = sortedBy(key, descending);
      checkPage(what, order);
      const th = table.tHead.rows[0].cells[column(key)];
      if (th.getAttribute('aria-sort') !== (descending ? 'descending' : 'ascending')) fail(`${what}: the heading is not marked`);
      if (location.hash !== '#sort=' + (descending ? '-' : '') + key) fail(`${what}: the fragment is ${location.hash}`);
    };
    const reserveButton = table.tHead.rows[0].cells[column('reserve')].querySelector('button');
    click(reserveButton);
    checkSorted('reserve', false, 'sorted by reserve');
    record('sort-reserve');
    click(reserveButton);
    checkSorted('reserve', true, 'sorted by reserve, again');
    record('sort-reserve-descending');
    location.hash = 'sort=-jicoRate';
    hashChanged();
    checkSorted('jicoRate', true, '#sort=-jicoRate');

    // The filters: a pass rate's value, a typed text, a comparison, a count.
    const filterInput = (key) => table.tHead.rows[1].cells[column(key)].querySelector('input');
    const type = (key, text) => {
      const input = filterInput(key);
      input.value = text;
      input.dispatchEvent(new Event('input'));
    };
    const checkShown = (what, expected, test) => {
      if (shownCount() !== expected) fail(`${what}: ${shownCount()} conditions shown, expected ${expected}`);
      checkPage(what, order.filter(test));
    };
    const rate = document.querySelector('#pass-rates tr[data-key=label0] li[data-total] a.filter');
    // The first label's name, as its heading shows it: its key in the fragment.
    const labelKey = column('label0') < 0 ? null : encodeURIComponent(table.tHead.rows[0].cells[column('label0')].textContent);
    if (rate) {
      const value = decodeURIComponent(rate.getAttribute('href').split(labelKey + '=')[1]).slice(1);
      click(rate);
      checkShown(`the pass rate of "${value}"`, Number(rate.closest('li').dataset.total), (row) => textIn(row, 'label0') === value);
      if (!location.hash.startsWith(`#sort=-jicoRate&${labelKey}=`)) fail(`a pass rate's fragment ${location.hash}`);
      if (filterInput('label0').value !== '=' + value) fail('the label filter does not show its text');
      record('filter-label');
      type('label0', '');
      const part = value.slice(0, 1).toUpperCase();
      type('label0', part);
      const expected = rows.filter((row) => textIn(row, 'label0').toLowerCase().includes(part.toLowerCase())).length;
      checkShown(`typed "${part}"`, expected, (row) => textIn(row, 'label0').toLowerCase().includes(part.toLowerCase()));
      record('filter-label-typed');
      type('label0', '');
    }
    type('reserve', '< 0');
    checkShown('reserve < 0', rows.filter((row) => numberIn(row, 'reserve') < 0).length, (row) => numberIn(row, 'reserve') < 0);
    record('filter-reserve');
    type('reserve', '>= 0');
    checkShown('reserve >= 0', rows.filter((row) => numberIn(row, 'reserve') >= 0).length, (row) => numberIn(row, 'reserve') >= 0);
    type('reserve', 'no number');
    if (!filterInput('reserve').classList.contains('invalid')) fail('a filter that is no number is not marked');
    if (shownCount() !== rows.length) fail('a filter that is no number filters');
    type('reserve', '');
    click(document.querySelector('#count-failed a'));
    checkShown('count-failed', countOf('count-failed'), (row) => row.dataset.outcome === 'failed');
    click(document.querySelector('#count-notes a'));
    checkShown('count-notes', countOf('count-notes'), (row) => numberIn(row, 'notes') > 0);
    const more = document.querySelector('#worst-reserve a.filter');
    if (more) {
      click(more);
      const worst = Number(document.getElementById('worst-reserve').dataset.value);
      const expected = rows.filter((row) => numberIn(row, 'reserve') === worst).length;
      checkShown('the worst reserve\'s "more"', expected, (row) => numberIn(row, 'reserve') === worst);
      if (expected !== Number(/^(\d+) more$/.exec(more.textContent)[1]) + document.querySelectorAll('#worst-reserve a:not(.filter)').length) {
        fail('the worst reserve names and counts other conditions than there are');
      }
    }
    click(document.querySelector('#count-total a'));
    checkShown('count-total', rows.length, () => true);

    // Fragments as a person writes them: a label by its name, by label.NAME
    // and by the older labelK, a sort by a label, and keys that name
    // nothing, which a notice names.
    const notice = document.getElementById('fragment-notice');
    const noticeText = () => (notice && !notice.hidden ? notice.textContent : '');
    const visit = (fragment) => {
      location.hash = fragment;
      hashChanged();
    };
    const failedRows = rows.filter((row) => row.dataset.outcome === 'failed');
    const byReserveDown = sortedBy('reserve', true);
    visit('sort=-reserve&outcome=failed');
    order = byReserveDown;
    checkShown('#sort=-reserve&outcome=failed', failedRows.length, (row) => row.dataset.outcome === 'failed');
    if (noticeText() !== '') fail(`#sort=-reserve&outcome=failed: a notice "${noticeText()}"`);
    if (labelKey !== null) {
      const first = textIn(rows[0], 'label0');
      const wanted = (row) => textIn(row, 'label0') === first;
      for (const key of [labelKey, 'label.' + labelKey, 'label0']) {
        visit(`${key}=${encodeURIComponent('=' + first)}`);
        order = rows;
        checkShown(`#${key}==${first}`, rows.filter(wanted).length, wanted);
        if (noticeText() !== '') fail(`#${key}=: a notice "${noticeText()}"`);
        if (filterInput('label0').value !== '=' + first) fail(`#${key}=: the label's box shows "${filterInput('label0').value}"`);
      }
      // The page writes the label by its name.
      type('label0', 'x');
      if (location.hash !== `#${labelKey}=x`) fail(`a typed label filter's fragment ${location.hash}`);
      type('label0', '');
      visit('sort=' + labelKey);
      if (table.tHead.rows[0].cells[column('label0')].getAttribute('aria-sort') !== 'ascending') fail(`#sort=${labelKey} does not sort by the label`);
    }
    for (const [fragment, said] of [
      ['set=s3', 'unknown filter key: set'],
      ['sort=bogus&outcome=failed', 'unknown sort key: bogus'],
      ['page=two', 'no page number: two'],
      ['label9=a&label.nothing=b', 'unknown filter key: label9; unknown filter key: label.nothing'],
    ]) {
      visit(fragment);
      if (noticeText() !== said) fail(`#${fragment}: the notice says "${noticeText()}", not "${said}"`);
      const filtered = fragment.includes('outcome=failed') ? failedRows.length : rows.length;
      if (shownCount() !== filtered) fail(`#${fragment}: ${shownCount()} conditions shown, expected ${filtered}`);
    }
    click(document.querySelector('#count-failed a'));
    if (noticeText() !== '') fail(`the notice stays after a click: "${noticeText()}"`);
    visit('');
    order = rows;

    // Turning a page, and a link to a row on a later page.
    if (rows.length > page) {
      click(document.getElementById('next-page'));
      checkPage('the next page', order, page);
      if (!/page=2$/.test(location.hash)) fail(`the next page's fragment ${location.hash}`);
    }
    // A fragment that names a place in the page leaves the table as it is.
    const before = shownRows();
    location.hash = 'summary';
    hashChanged();
    const after = shownRows();
    if (after.length !== before.length || after.some((row, i) => row !== before[i])) {
      fail('#summary changed the rows shown');
    }
    const lastRow = rows[rows.length - 1];
    if (lastRow) {
      location.hash = lastRow.id;
      hashChanged();
      if (!shownRows().includes(lastRow)) fail(`#${lastRow.id} does not show its row`);
      if (table.dataset.action !== 'row') fail(`#${lastRow.id}: the table's action is ${table.dataset.action}`);
    }
  } catch (error) {
    fail('the probe stopped: ' + error);
  }
  lines.push('probe: done');
  const report = document.createElement('pre');
  report.id = 'probe';
  report.textContent = '\n' + lines.join('\n') + '\n';
  document.body.append(report);
});
