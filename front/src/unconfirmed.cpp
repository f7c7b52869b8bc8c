// Sessions a start closed after they ran too long: the mark in their note,
// the words that name them, `quor confirm`, and the marking a start does.
#include "quor/front/unconfirmed.hpp"

#include <algorithm>

#include "common.hpp"
#include "retry.hpp"
#include "running.hpp"
#include "timeline.hpp"
#include "quor/front/texts.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {

namespace {

// `log` with the marked part `piece` (found by its start and fields) given
// `note_of` its note.
template <typename NoteOf>
Log with_note(const Log& log, const Session& piece, NoteOf note_of) {
  // Copies the whole timeline and rewrites the note of every closed session that has the piece's
  // start and fields; an open session (no end) with the same start keeps its note, and the other
  // sessions pass through untouched.
  std::vector<Session> sessions;
  for (Session s : log.timeline()) {
    if (s.start == piece.start && same_fields(s, piece) && s.end) s.note = note_of(s.note);
    sessions.push_back(std::move(s));
  }
  return log.with_timeline(std::move(sessions));
}

// Every day's log of `pieces` with the notes of those parts rewritten.
template <typename NoteOf>
Result<std::vector<Log>> rewritten(const Workspace& ws, const std::vector<Piece>& pieces,
                                   NoteOf note_of) {
  // Reads each piece's day afresh from the log manager and builds one rewritten log per piece, in
  // piece order; the first day that cannot be read returns its error, and nothing is built or
  // written.
  std::vector<Log> days;
  for (const Piece& piece : pieces) {
    auto log = ws.log_manager()->get_log(piece.day);
    if (!log) return std::unexpected(log.error());
    days.push_back(with_note(*log, piece.session, note_of));
  }
  return days;
}

std::string confirmed_line(long long number, CivilDate day, const Session& session) {
  return format("Confirmed session {} of {}: {}, {} is kept as work", number, day.to_string(),
                named(session), span_text(session, day));
}

std::string not_marked_error(long long number, CivilDate day) {
  return format("Session {} of {} was not closed by a start after running long: nothing to "
                "confirm",
                number, day.to_string());
}

}  // namespace

// The mark may sit anywhere in the note, so a note the user extended around it still counts as
// unconfirmed.
bool is_unconfirmed(const Session& session) {
  return session.note && session.note->find(kUnconfirmedMark) != std::string::npos;
}

// Marking is idempotent: a note that already holds the mark comes back unchanged, so marking twice
// never doubles it. For example, "call" becomes "call " followed by the mark, and an empty or
// absent note becomes the mark alone.
std::string marked_note(const std::optional<std::string>& note) {
  if (!note || note->empty()) return std::string(kUnconfirmedMark);
  if (note->find(kUnconfirmedMark) != std::string::npos) return *note;
  return *note + " " + std::string(kUnconfirmedMark);
}

// Removes every copy of the mark, each with the one space before it, so "call" plus " " plus the
// mark gives back "call". A note that held only the mark ends empty and turns into no note at all;
// an absent note stays absent.
std::optional<std::string> unmarked_note(const std::optional<std::string>& note) {
  if (!note) return note;
  std::string text = *note;
  for (auto at = text.find(kUnconfirmedMark); at != std::string::npos;
       at = text.find(kUnconfirmedMark)) {
    size_t from = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
    text.erase(from, at + kUnconfirmedMark.size() - from);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Row numbers count from 1 in the order rows(log) gives, so the third row is number 3 even when
// only it is marked; these are the numbers the messages below tell the user to type.
std::vector<UnconfirmedRow> unconfirmed_rows(const Log& log) {
  std::vector<UnconfirmedRow> found;
  auto sessions = rows(log);
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (is_unconfirmed(sessions[i])) {
      found.push_back({log.date(), static_cast<long long>(i + 1), sessions[i]});
    }
  }
  return found;
}

std::string unconfirmed_problem(const UnconfirmedRow& row) {
  std::string day = row.day.to_string();
  return format(
      "{} session {}, {} {}, was closed by the next start: not billed until confirmed. Give its "
      "end (quor modify {} {} --end HH:MM, or quor stop --at 'DAY HH:MM' for one carried past "
      "midnight) or keep it (quor confirm {} {})",
      day, row.number, span_text(row.session, row.day), named(row.session), day, row.number, day,
      row.number);
}

std::string unconfirmed_flag(const UnconfirmedRow& row) {
  std::string day = row.day.to_string();
  return format("{} session {}, {} {}, is unconfirmed: the next start closed it, and it is not "
                "billed until confirmed (quor confirm {} {})",
                day, row.number, span_text(row.session, row.day), named(row.session), day,
                row.number);
}

// carried picks which way of giving the end is offered: for a session carried past midnight, the
// stop --at line printed above it; otherwise a modify of this row's end.
std::string unconfirmed_after_start_line(const UnconfirmedRow& row, bool carried) {
  std::string day = row.day.to_string();
  std::string end = carried ? std::string("the quor stop --at above")
                            : format("quor modify {} {} --end HH:MM", day, row.number);
  return format("{} is not billed until confirmed: keep it as it is with quor confirm {} {}, or "
                "give its end with {}",
                named(row.session), day, row.number, end);
}

// Without a sheet every marked row is reported; with one, only rows whose start and title both
// match a session in it.
std::vector<std::string> unconfirmed_problems(const Log& log,
                                              std::optional<std::span<const Session>> sheet) {
  auto held = [&](const Session& s) {
    return !sheet || std::any_of(sheet->begin(), sheet->end(), [&](const Session& t) {
      return t.start == s.start && t.title == s.title;
    });
  };
  std::vector<std::string> lines;
  for (const UnconfirmedRow& row : unconfirmed_rows(log)) {
    if (held(row.session)) lines.push_back(unconfirmed_problem(row));
  }
  return lines;
}

// All days are read and rewritten before any is written, so a read failure leaves every log as it
// was.
Status mark_unconfirmed(const Workspace& ws, const std::vector<Piece>& pieces) {
  auto days = rewritten(ws, pieces, marked_note);
  if (!days) return std::unexpected(days.error());
  return write_days(ws, *days);
}

// Gathers every part of the session, in order: the parts carried into the named day from earlier
// days, the named part, then the parts carried on from it, up to today's local date. All of them
// lose the mark in one write, so no day keeps a stale mark. A row without the mark is refused.
static FrontResult confirm_once(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                                const RowNumber& row) {
  auto target = find_row(ws, day, row);
  if (!target) return failed(FrontResult{}, target.error());
  const Session& session = target->session;
  if (!is_unconfirmed(session)) {
    return refused(not_marked_error(row.value, day), ErrorCode::invalid_input);
  }
  Piece named_part{day, session};
  auto pieces = carried_before(ws, named_part);
  if (!pieces) return failed(FrontResult{}, pieces.error());
  pieces->push_back(named_part);
  auto later = carried_on(ws, now.local_date(), day, session);
  if (!later) return failed(FrontResult{}, later.error());
  pieces->insert(pieces->end(), later->begin(), later->end());
  auto days = rewritten(ws, *pieces, unmarked_note);
  if (!days) return failed(FrontResult{}, days.error());
  if (auto written = write_days(ws, *days); !written) {
    return failed(FrontResult{}, written.error());
  }
  FrontResult result;
  result.changes.push_back(confirm_change(day, session));
  result.out.push_back({confirmed_line(row.value, day, session), "green"});
  return result;
}

FrontResult confirm(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                    const RowNumber& row) {
  // Each run of the lambda repeats the whole lookup, rewrite and write from the stored logs.
  return retried(ws, [&] { return confirm_once(ws, now, day, row); });
}

}  // namespace quor::front
