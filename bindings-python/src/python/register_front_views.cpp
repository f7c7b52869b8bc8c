// quor_core._front's views: `quor day`, `week` and `month` as the native
// `quor` runs them, and the one way a table reaches a terminal or a pipe
// that every other command's table takes too.
#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/terminal_table.hpp"

namespace quor::py {

// The screen of arguments a[first] (terminal), a[first + 1] (colour) and
// a[first + 2] (width), each optional: a pipe by default.
front::Screen screen_arg(const Args& a, size_t first) {
  // Arguments that are not given leave Screen's defaults in place.
  front::Screen screen;
  if (a.given(first)) screen.terminal = to_bool(a[first], "terminal");
  if (a.given(first + 1)) screen.colour = to_bool(a[first + 1], "colour");
  if (a.given(first + 2)) {
    int64_t width = to_int(a[first + 2], "width");
    // A width below 1 is refused before the cast, so a negative number never wraps into a huge
    // size_t.
    if (width < 1) throw pyb::value_error("width must be a positive number of cells");
    screen.width = static_cast<size_t>(width);
  }
  return screen;
}

namespace {

// Flags are passed per function: kPlain for the table helpers and kBlocking for the commands that
// read the ledger.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl, unsigned flags) {
  m.attr(name) = make_function(m, doc, std::move(impl), flags);
}


// (header, right, style, qualified) tuples.
std::vector<front::TableColumn> columns_arg(pyb::handle value) {
  std::vector<front::TableColumn> columns;
  for (pyb::handle item : value) {
    auto t = pyb::reinterpret_borrow<pyb::tuple>(item);
    // Each column must be exactly a 4-tuple; anything else raises ValueError before any row is
    // read.
    if (t.size() != 4) throw pyb::value_error("a column is (header, right, style, qualified)");
    columns.push_back({to_str(t[0], "columns"), to_bool(t[1], "columns"),
                       to_str(t[2], "columns"), to_bool(t[3], "columns")});
  }
  return columns;
}

pyb::object table_py(const Args& a) {
  std::vector<front::TableColumn> columns = columns_arg(a[0]);
  front::TableRows rows;
  for (pyb::handle row : a[1]) {
    rows.push_back(to_str_list(row, "rows"));
    // Rows are checked as they are read, so a short or long row raises ValueError before
    // table_lines is ever called.
    if (rows.back().size() != columns.size()) throw pyb::value_error("a row has a cell per column");
  }
  std::optional<std::vector<std::string>> footer;
  // A footer of None counts the same as no footer.
  if (a.given(2) && !a[2].is_none()) footer = to_str_list(a[2], "footer");
  if (footer && footer->size() != columns.size()) {
    throw pyb::value_error("the footer has a cell per column");
  }
  std::optional<std::string> title;
  if (a.given(3)) title = to_opt_str(a[3], "title");
  // The screen arguments start at a[4], after columns, rows, footer and title.
  return str_list_to_py(front::table_lines(columns, rows, footer, title, screen_arg(a, 4)));
}

void add_tables(pyb::module_& m) {
  add(m, "table",
      "table(columns, rows, footer=None, title=None, terminal=False, colour=False, width=80)"
      "\n--\n\nThe lines of a table as the command prints it: plain in a pipe, drawn on a "
      "terminal `width` cells wide; `columns` are (header, right, style, qualified) tuples.",
      [](pyb::handle, const Args& a) { return table_py(a); }, kPlain);
  add(m, "terminal_width",
      "terminal_width(fd)\n--\n\nThe width of the terminal on `fd`: $COLUMNS, else its size, "
      "else 80.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // The fd is narrowed to int for terminal_width.
        return pyb::int_(front::terminal_width(static_cast<int>(to_int(a[0], "fd"))));
      },
      kPlain);
  add(m, "share_bar", "share_bar(fraction)\n--\n\nA bar of `fraction` (0..1) of 24 cells.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::share_bar(to_float(a[0], "fraction")));
      },
      kPlain);
}

// Each command reads the workspace's own clock through ws.now().
void add_commands(pyb::module_& m) {
  add(m, "day",
      "day(ws, date, terminal=False, colour=False, width=80)\n--\n\n`quor day`, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        return result_to_py(front::day(ws, ws.now(), to_date(a[1], "date"), screen_arg(a, 2)));
      },
      kBlocking);
  add(m, "week",
      "week(ws, day, by=None, terminal=False, colour=False, width=80)\n--\n\n`quor week` of "
      "the week holding `day`, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        // For week and month, by is optional, so the screen arguments start at a[3]. Day has no
        // by, so its screen starts at a[2].
        auto by = a.given(2) ? to_opt_str(a[2], "by") : std::nullopt;
        return result_to_py(front::week(ws, ws.now(), to_date(a[1], "day"), by, screen_arg(a, 3)));
      },
      kBlocking);
  add(m, "month",
      "month(ws, day, by=None, terminal=False, colour=False, width=80)\n--\n\n`quor month` of "
      "the month holding `day`, as status.",
      [](pyb::handle, const Args& a) {
        const Workspace& ws = workspace_arg(a[0]);
        auto by = a.given(2) ? to_opt_str(a[2], "by") : std::nullopt;
        return result_to_py(
            front::month(ws, ws.now(), to_date(a[1], "day"), by, screen_arg(a, 3)));
      },
      kBlocking);
}

}  // namespace

// Commands are registered first, then the table helpers.
void add_views(pyb::module_& m) {
  add_commands(m);
  add_tables(m);
}

}  // namespace quor::py
