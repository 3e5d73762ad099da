// The comparison page's table: sorting by any change and filtering by label, the
// sort kept in the URL fragment ("sort=KEY", "sort=-KEY"), a filter set by one
// ("filter=KEY:TEXT", the summary's counts link to them; "*" keeps the rows
// with anything in that column). It shows the rows a page of 100 at a time, as
// the campaign's index does (index.js), with buttons to the page before and
// after; "row-K" shows the page that holds pair K's row, which a pair's page
// links back to. The page reads in full, every row, without it.
(() => {
  'use strict';
  document.documentElement.classList.add('js');
  const table = document.getElementById('pairs');
  if (!table) return;
  const tbody = table.tBodies[0];
  const heads = Array.from(table.tHead.rows[0].cells);
  const all = Array.from(tbody.rows);
  const place = new Map(all.map((row, k) => [row, k]));
  const words = new Intl.Collator(undefined, {numeric: true});
  const PAGE_ROWS = 100;
  let page = 1;
  let matching = all;  // the rows the filters keep, in the table's order
  const pager = document.createElement('p');
  pager.className = 'pager';
  const previous = document.createElement('button');
  previous.type = 'button';
  previous.id = 'previous-page';
  previous.textContent = '\u2039 previous';
  const pageStatus = document.createElement('span');
  pageStatus.id = 'page-status';
  const next = document.createElement('button');
  next.type = 'button';
  next.id = 'next-page';
  next.textContent = 'next \u203a';
  pager.append(previous, pageStatus, next);
  table.closest('.table-wrap').before(pager);
  // Shows page `page` of the matching rows, hiding every other row.
  const showPage = () => {
    const pages = Math.max(1, Math.ceil(matching.length / PAGE_ROWS));
    page = Math.min(Math.max(page, 1), pages);
    const first = (page - 1) * PAGE_ROWS;
    const onPage = new Set(matching.slice(first, first + PAGE_ROWS));
    for (const row of all) {
      const hide = !onPage.has(row);
      if (row.hidden !== hide) row.hidden = hide;
    }
    pageStatus.textContent = matching.length === 0 ? 'no rows' : 'rows ' + (first + 1) + '\u2013' +
        Math.min(matching.length, first + PAGE_ROWS) + ', page ' + page + ' of ' + pages;
    previous.disabled = page <= 1;
    next.disabled = page >= pages;
    table.dataset.page = String(page);
  };
  previous.addEventListener('click', () => { --page; showPage(); });
  next.addEventListener('click', () => { ++page; showPage(); });
  const keyOf = (row, column, numeric) => {
    const cell = row.cells[column];
    if (numeric) {
      const text = cell.dataset.value;
      return text === undefined || text === '' ? null : Number(text);
    }
    return cell.textContent === '' ? null : cell.textContent;
  };
  const sortBy = (key, descending) => {
    const column = heads.findIndex((th) => th.dataset.key === key);
    if (column < 0) return;
    const numeric = heads[column].dataset.type === 'number';
    const keyed = all.map((row) => ({row, key: keyOf(row, column, numeric)}));
    keyed.sort((a, b) => {
      if (a.key === null && b.key === null) return place.get(a.row) - place.get(b.row);
      if (a.key === null) return 1;
      if (b.key === null) return -1;
      const order = numeric ? Math.sign(a.key - b.key) : words.compare(a.key, b.key);
      return order !== 0 ? (descending ? -order : order) : place.get(a.row) - place.get(b.row);
    });
    tbody.append(...keyed.map((entry) => entry.row));
    applyFilters();
    heads.forEach((th, k) => {
      if (k === column) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
  };
  const boxes = [];
  const fromFragment = () => {
    const target = /^#row-(\d+)$/.exec(location.hash);
    if (target) {
      const row = document.getElementById('row-' + target[1]);
      if (row && row.parentElement === tbody) {
        if (!matching.includes(row)) {
          for (const box of boxes) box.input.value = '';
          applyFilters();
        }
        page = Math.floor(matching.indexOf(row) / PAGE_ROWS) + 1;
        showPage();
        row.scrollIntoView({block: 'center'});
      }
      return;
    }
    const asked = /^#sort=(-?)(\w+)$/.exec(location.hash);
    if (asked) sortBy(asked[2], asked[1] === '-');
    const filter = /^#filter=(\w+):(.*)$/.exec(location.hash);
    if (filter) {
      const text = decodeURIComponent(filter[2]);
      for (const box of boxes) {
        box.input.value = heads[box.column].dataset.key === filter[1] ? text : '';
      }
      applyFilters();
    }
  };
  for (const th of heads) {
    const button = document.createElement('button');
    button.type = 'button';
    button.append(...th.childNodes);
    th.append(button);
    button.addEventListener('click', () => {
      const descending = th.getAttribute('aria-sort') === 'ascending';
      location.hash = 'sort=' + (descending ? '-' : '') + th.dataset.key;
    });
  }
  const shown = document.getElementById('shown');
  const applyFilters = () => {
    const wanted = boxes.map((box) => [box.column, box.input.value.trim().toLowerCase()])
                        .filter(([, text]) => text !== '');
    matching = Array.from(tbody.rows).filter((row) => wanted.every(([column, text]) => {
      const cell = row.cells[column].textContent.toLowerCase();
      return text === '*' ? cell !== '' : cell.includes(text);
    }));
    shown.textContent = matching.length + ' of ' + all.length + ' conditions shown';
    page = 1;
    showPage();
  };
  const filters = table.tHead.insertRow();
  heads.forEach((th, column) => {
    const cell = filters.insertCell();
    if (th.dataset.type !== 'text') return;
    const input = document.createElement('input');
    input.type = 'search';
    input.placeholder = 'filter';
    input.setAttribute('aria-label', 'filter by ' + th.textContent);
    input.addEventListener('input', applyFilters);
    cell.append(input);
    boxes.push({column, input});
  });
  applyFilters();
  window.addEventListener('hashchange', fromFragment);
  fromFragment();
})();
