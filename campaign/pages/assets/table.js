// The table of a page, table.paged in its section#table (the campaign's
// conditions in index.html, a comparison's pairs in its index.html), sorted,
// filtered and shown a page of rows at a time. Its state is the URL
// fragment, so that a link or a reload asks for the same view
// (docs/formats.md, "The page's URL fragment"):
//   #sort=KEY ascending, #sort=-KEY descending (missing numbers and empty
//   texts last either way, ties in the page's order);
//   &KEY=TEXT for each filter, TEXT as typed in the column's filter box,
//   encodeURIComponent-encoded: in a numeric column "< 0", "<= 1.5", "> 0",
//   ">= 0.5", "= 3", "!= 0" or a bare number (equal to it); in a text column
//   a part of the text (any case), "=TEXT" for the whole text, "*" for any
//   text at all, or "<", "<=", ">" or ">=" and a number for the cells that
//   read as numbers;
//   &page=N for the N-th page of rows (from 1).
// A KEY is a column's data-key (name, outcome, reserve, change, ...) or, for a label
// column, its name as its heading shows it, encodeURIComponent-encoded;
// "label.NAME" is always read as the label NAME, and is how the page writes
// a label whose name is one of the other keys (sort and page among them) or
// begins with "label." or "-" (which #sort=-KEY would misread). The older "labelK" (the K-th label column, from 0)
// is still read where no label is so named. A key or a sort that names no
// column, or a page that is no number, is left out and named in a notice
// above the table.
// #row-P shows the page that holds the row of id row-P. Every handler writes
// what it took, its layout included, into the table's data-ms (and what it
// did into data-action: "load", "sort", "filter", "page", "row", or
// "fragment" for a fragment the page did not set itself), which a benchmark
// can read.
// The script runs in the page's head: it marks the document as scripted at
// once, so that table.css lays out only the first PAGE_ROWS rows of the
// table as the page loads, and takes the table over when it is parsed. The
// rows of the page shown are then always the first rows of the table's body:
// a browser takes seconds to lay out ten thousand rows, and as long to move
// them all.
(() => {
  'use strict';
  document.documentElement.classList.add('js');
  // As in table.css's tr:nth-child(n+101).
  const PAGE_ROWS = 100;
  const NUMBER = '([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:e[-+]?\\d+)?|[-+]?Infinity)';
  const NUMERIC_FILTER = new RegExp('^(<=|>=|!=|==|<|>|=)?\\s*' + NUMBER + '$', 'i');
  const TEXT_COMPARISON = new RegExp('^(<=|>=|<|>)\\s*' + NUMBER + '$', 'i');

  const comparison = (op, bound) => {
    switch (op) {
      case '<': return (v) => v < bound;
      case '<=': return (v) => v <= bound;
      case '>': return (v) => v > bound;
      case '>=': return (v) => v >= bound;
      case '!=': return (v) => !Number.isNaN(v) && v !== bound;
      default: return (v) => v === bound;
    }
  };

  const start = () => {
    const table = document.querySelector('#table table.paged');
    if (!table) return;
    const body = table.tBodies[0];
    const headers = Array.from(table.tHead.rows[0].cells);
    const keys = headers.map((th) => th.dataset.key);
    const numeric = headers.map((th) => th.dataset.type === 'number');
    const rows = Array.from(body.rows);
    const count = rows.length;
    const collator = new Intl.Collator(undefined, {numeric: true});

    // A column's values, read from its cells the first time it is needed:
    // the number of data-value (NaN where there is none), or the text.
    const values = new Map();
    const valuesOf = (column) => {
      let list = values.get(column);
      if (list) return list;
      if (numeric[column]) {
        list = new Float64Array(count);
        for (let i = 0; i < count; i++) {
          const text = rows[i].cells[column].getAttribute('data-value');
          list[i] = text === null || text === '' ? NaN : Number(text);
        }
      } else {
        list = rows.map((row) => row.cells[column].textContent);
      }
      values.set(column, list);
      return list;
    };
    const lowered = new Map();
    const loweredOf = (column) => {
      let list = lowered.get(column);
      if (!list) {
        list = valuesOf(column).map((text) => text.trim().toLowerCase());
        lowered.set(column, list);
      }
      return list;
    };

    // The test of a row's index for a filter's text; null when the text is
    // no filter of its column.
    const compile = (column, text) => {
      const wanted = text.trim();
      if (numeric[column]) {
        const match = NUMERIC_FILTER.exec(wanted);
        if (!match) return null;
        const test = comparison(match[1] || '=', Number(match[2]));
        const list = valuesOf(column);
        return (i) => test(list[i]);
      }
      const match = TEXT_COMPARISON.exec(wanted);
      if (match) {
        const test = comparison(match[1], Number(match[2]));
        const list = loweredOf(column);
        return (i) => test(list[i] === '' ? NaN : Number(list[i]));
      }
      const list = loweredOf(column);
      const part = wanted.toLowerCase();
      if (part === '*') return (i) => list[i] !== '';
      if (part.startsWith('=')) {
        const whole = part.slice(1).trim();
        return (i) => list[i] === whole;
      }
      return (i) => list[i].includes(part);
    };

    const sortedOrder = (sort) => {
      const order = Array.from({length: count}, (_, i) => i);
      if (!sort) return order;
      const list = valuesOf(sort.column);
      const sign = sort.descending ? -1 : 1;
      if (numeric[sort.column]) {
        order.sort((a, b) => {
          const x = list[a];
          const y = list[b];
          const xMissing = Number.isNaN(x);
          const yMissing = Number.isNaN(y);
          if (xMissing || yMissing) return xMissing === yMissing ? a - b : xMissing ? 1 : -1;
          return x < y ? -sign : x > y ? sign : a - b;
        });
      } else {
        order.sort((a, b) => {
          const x = list[a];
          const y = list[b];
          if (x === '' || y === '') return (x === '') === (y === '') ? a - b : x === '' ? 1 : -1;
          return sign * collator.compare(x, y) || a - b;
        });
      }
      return order;
    };

    // The fragment's key of each column: a label's is its name (see above).
    const LABEL_PREFIX = 'label.';
    const isLabel = keys.map((key) => /^label\d+$/.test(key));
    const labelNames = headers.map((th, column) => (isLabel[column] ? th.textContent : null));
    const ownKeys = new Set(['sort', 'page', ...keys.filter((key, column) => !isLabel[column])]);
    const fragmentKeys = keys.map((key, column) => {
      if (!isLabel[column]) return key;
      const name = labelNames[column];
      const plain = !ownKeys.has(name) && !name.startsWith(LABEL_PREFIX) && !name.startsWith('-');
      return plain ? name : LABEL_PREFIX + name;
    });
    const columnOf = (key) => {
      if (ownKeys.has(key)) return keys.indexOf(key);
      if (key.startsWith(LABEL_PREFIX)) {
        const column = labelNames.indexOf(key.slice(LABEL_PREFIX.length));
        if (column >= 0) return column;
      }
      const named = labelNames.indexOf(key);
      if (named >= 0) return named;
      return isLabel[keys.indexOf(key)] ? keys.indexOf(key) : -1;
    };
    const decoded = (text) => {
      try {
        return decodeURIComponent(text);
      } catch (error) {
        return null;
      }
    };

    // The state a fragment asks for, and in `problems` what of it the page
    // cannot show.
    const parse = (fragment) => {
      const state = {sort: null, filters: new Map(), page: 1, problems: []};
      for (const part of fragment.replace(/^#/, '').split('&')) {
        if (part === '') continue;
        const equals = part.indexOf('=');
        const key = decoded(equals < 0 ? part : part.slice(0, equals));
        const value = equals < 0 ? null : decoded(part.slice(equals + 1));
        if (key === null || value === null) {
          state.problems.push(equals < 0 ? 'not KEY=TEXT: ' + part : 'not encoded text: ' + part);
        } else if (key === 'sort') {
          const descending = value.startsWith('-');
          const column = columnOf(descending ? value.slice(1) : value);
          if (column >= 0) state.sort = {column, descending};
          else state.problems.push('unknown sort key: ' + value);
        } else if (key === 'page') {
          const page = Number(value);
          if (Number.isInteger(page) && page >= 1) state.page = page;
          else state.problems.push('no page number: ' + value);
        } else {
          const column = columnOf(key);
          if (column < 0) state.problems.push('unknown filter key: ' + key);
          else if (value.trim() !== '') state.filters.set(column, value);
        }
      }
      return state;
    };
    const format = (state) => {
      const parts = [];
      if (state.sort) {
        parts.push('sort=' + (state.sort.descending ? '-' : '') +
                   encodeURIComponent(fragmentKeys[state.sort.column]));
      }
      for (const column of [...state.filters.keys()].sort((a, b) => a - b)) {
        parts.push(encodeURIComponent(fragmentKeys[column]) + '=' +
                   encodeURIComponent(state.filters.get(column)));
      }
      if (state.page > 1) parts.push('page=' + state.page);
      return parts.join('&');
    };

    // The filter boxes, in a row under the headings; the headings become
    // buttons that sort.
    const filterRow = table.tHead.insertRow();
    filterRow.className = 'filters';
    const inputs = headers.map((th, column) => {
      const cell = filterRow.insertCell();
      const input = document.createElement('input');
      input.type = 'search';
      input.placeholder = numeric[column] ? '< 0' : 'filter';
      input.setAttribute('aria-label', 'filter by ' + th.textContent);
      cell.append(input);
      return input;
    });
    headers.forEach((th) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.append(...th.childNodes);
      th.append(button);
    });
    // What of a fragment the table could not show, above its controls.
    const notice = document.createElement('p');
    notice.id = 'fragment-notice';
    notice.className = 'notice';
    notice.setAttribute('role', 'status');
    notice.hidden = true;
    document.querySelector('#table .controls').before(notice);
    const shown = document.getElementById('shown');
    const pageStatus = document.getElementById('page-status');
    const previous = document.getElementById('previous-page');
    const next = document.getElementById('next-page');

    let current = {sort: null, filters: new Map(), page: 1};
    let order = null;
    let matching = [];

    const sameSort = (a, b) =>
      a === b || (a !== null && b !== null && a.column === b.column && a.descending === b.descending);

    // Shows `state`, and with `row` the page that holds that row.
    const show = (state, action, row) => {
      const started = performance.now();
      if (order === null || !sameSort(state.sort, current.sort)) order = sortedOrder(state.sort);
      const tests = [];
      inputs.forEach((input, column) => {
        const text = state.filters.get(column) || '';
        if (input.value.trim() !== text.trim()) input.value = text;
        const test = text.trim() === '' ? undefined : compile(column, text);
        input.classList.toggle('invalid', test === null);
        if (test) tests.push(test);
      });
      matching = tests.length === 0 ? order : order.filter((i) => tests.every((test) => test(i)));
      const pages = Math.max(1, Math.ceil(matching.length / PAGE_ROWS));
      let page = Math.min(state.page, pages);
      if (row !== undefined) {
        const at = matching.indexOf(row);
        if (at >= 0) page = Math.floor(at / PAGE_ROWS) + 1;
      }
      current = {sort: state.sort, filters: state.filters, page};
      const problems = state.problems || [];
      notice.textContent = problems.join('; ');
      notice.hidden = problems.length === 0;
      // The page's rows go first in the table's body, in order; table.css
      // hides every row past the first PAGE_ROWS, and of those first ones
      // the rows of the page before that are still among them hide. So a
      // step moves and hides a page of rows or two, never all of them.
      const first = (page - 1) * PAGE_ROWS;
      const pageRows = matching.slice(first, first + PAGE_ROWS);
      if (!pageRows.every((i, k) => body.rows[k] === rows[i])) {
        const top = document.createDocumentFragment();
        for (const i of pageRows) top.append(rows[i]);
        body.prepend(top);
      }
      for (const i of pageRows) {
        if (rows[i].hidden) rows[i].hidden = false;
      }
      for (let k = pageRows.length; k < Math.min(PAGE_ROWS, count); k++) {
        if (!body.rows[k].hidden) body.rows[k].hidden = true;
      }
      headers.forEach((th, column) => {
        if (state.sort && state.sort.column === column) {
          th.setAttribute('aria-sort', state.sort.descending ? 'descending' : 'ascending');
        } else {
          th.removeAttribute('aria-sort');
        }
      });
      shown.textContent = matching.length.toLocaleString('en') + ' of ' +
          count.toLocaleString('en') + ' conditions';
      pageStatus.textContent = matching.length === 0 ? 'no rows' : 'rows ' +
          (first + 1).toLocaleString('en') + '\u2013' +
          Math.min(matching.length, first + PAGE_ROWS).toLocaleString('en') + ', page ' + page +
          ' of ' + pages;
      previous.disabled = page <= 1;
      next.disabled = page >= pages;
      void table.offsetHeight;
      table.dataset.ms = (performance.now() - started).toFixed(1);
      table.dataset.action = action;
    };

    // A new state as a new fragment: the browser's back button goes back
    // to the view before. Typing in a filter box replaces the fragment
    // instead, so that each key pressed is not a step back.
    const go = (state, action) => {
      const fragment = format(state);
      if (fragment === location.hash.replace(/^#/, '')) {
        show(state, action);
      } else {
        pendingAction = action;
        location.hash = fragment;
      }
    };
    let pendingAction = null;
    const showFragment = (action) => {
      const target = /^#row-(\d+)$/.exec(location.hash);
      if (target) {
        const row = rows.findIndex((r) => r.id === 'row-' + target[1]);
        if (row >= 0) {
          const state = current;
          if (!matching.includes(row)) state.filters = new Map();
          show(state, 'row', row);
          rows[row].scrollIntoView({block: 'center'});
          return;
        }
      }
      // A fragment that names a place in the page (#summary, #table) leaves
      // the table as it is.
      if (location.hash.length > 1 && !location.hash.includes('=')) {
        if (action === 'load') show(current, action);
        return;
      }
      show(parse(location.hash), action);
    };
    window.addEventListener('hashchange', () => {
      const action = pendingAction || 'fragment';
      pendingAction = null;
      showFragment(action);
    });
    headers.forEach((th, column) => {
      th.querySelector('button').addEventListener('click', () => {
        const ascending = current.sort && current.sort.column === column && !current.sort.descending;
        go({sort: {column, descending: !!ascending}, filters: current.filters, page: 1}, 'sort');
      });
    });
    inputs.forEach((input, column) => {
      input.addEventListener('input', () => {
        const filters = new Map(current.filters);
        if (input.value.trim() === '') filters.delete(column);
        else filters.set(column, input.value);
        const state = {sort: current.sort, filters, page: 1};
        const fragment = format(state);
        history.replaceState(null, '', fragment === '' ? location.pathname + location.search
                                                       : '#' + fragment);
        show(state, 'filter');
      });
    });
    previous.addEventListener('click', () => go({...current, page: current.page - 1}, 'page'));
    next.addEventListener('click', () => go({...current, page: current.page + 1}, 'page'));
    // The summary's links filter the table to what they count: their
    // fragment's filters replace the table's, its order stays.
    document.addEventListener('click', (event) => {
      const link = event.target.closest('a.filter');
      if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      const state = parse(link.getAttribute('href'));
      state.sort = current.sort;
      go(state, 'filter');
      document.getElementById('table').scrollIntoView();
    });
    showFragment('load');
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
