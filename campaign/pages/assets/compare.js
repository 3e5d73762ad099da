// The comparison page's table: sorting by any change and filtering by label, the
// sort kept in the URL fragment ("sort=KEY", "sort=-KEY"), a filter set by one
// ("filter=KEY:TEXT", the summary's counts link to them; "*" keeps the rows
// with anything in that column). The page reads in full without it.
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
    heads.forEach((th, k) => {
      if (k === column) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
  };
  const boxes = [];
  const fromFragment = () => {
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
    let count = 0;
    for (const row of all) {
      row.hidden = !wanted.every(([column, text]) => {
        const cell = row.cells[column].textContent.toLowerCase();
        return text === '*' ? cell !== '' : cell.includes(text);
      });
      if (!row.hidden) ++count;
    }
    shown.textContent = count + ' of ' + all.length + ' conditions shown';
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
