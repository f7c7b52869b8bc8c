// How a front of the `quor` command writes its lines, so that the native
// executable and the Python command print the same bytes.
//
// Colours: a styled line on a terminal is the text between one SGR sequence
// and a reset ("\x1b[1;32m" text "\x1b[0m"), as rich wrote it before; the
// style names are rich's ("bold green", "green", "dim", ...). No colour when
// NO_COLOR is set to anything non-empty, none at all off a terminal, and no
// wrapping: the terminal folds a long line itself. Warnings are yellow on
// standard error by the same rule. Pure functions; safe from any thread.
//
// One way to the screen: a title, a note, a file name or a server's reply can
// hold bytes a terminal obeys (clear the line, set the window title, hide the
// text), so every text a line writer is handed passes visible_text first, on
// a terminal and in a pipe alike; only the writer's own colour codes are sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor::front {

// `text` with every byte a terminal would act on shown instead of sent:
// C0 controls and DEL as "\x1b" ("\n", "\r", "\t" for those three), C1
// controls and the bidirectional overrides and isolates (which reorder what
// a reader sees) as "\u009b", a byte that is not UTF-8 as "\xff". Plain
// text, backslashes included, comes back unchanged.
std::string visible_text(std::string_view text);
// The same with line breaks and tabs kept: a message of several lines.
std::string visible_lines(std::string_view text);
// visible_lines with each escape it makes between marks ("⟦\x1b⟧"), so a
// reviewer tells a byte the file holds from the four characters "\x1b".
std::string marked_lines(std::string_view text);
// Whether visible_text would change anything in `text`.
bool holds_control(std::string_view text);

// The SGR parameters of a style ("bold green" -> "1;32", "" -> ""), or
// nullopt for a word outside the small table the command uses.
std::optional<std::string> sgr_parameters(std::string_view style);
// Whether colours are on for a stream: a terminal, and NO_COLOR unset or empty.
bool colour_wanted(bool terminal, const char* no_color_env);

// One line of standard output, newline included.
std::string output_line(std::string_view text, std::string_view style, bool terminal,
                        bool colour);
// One warning line of standard error, newline included.
std::string warning_line(std::string_view text, bool terminal, bool colour);

// A failure as every front reports it: its one line (without "Error: ") is
// the outermost message and, when it does not already say it, the innermost
// cause ("Failed to write log for 2025-03-04: No space left on device").
struct Failure {
  std::string message;
  int exit_code = 1;  // by the cause, as exit_status.hpp maps it
  ErrorCode code = ErrorCode::unspecified;  // the error's cause, for a front that tells them apart
  // "Error: {message}", newline included, its text made visible.
  std::string line() const;
};
Failure failure_of(const Error& error);
// A broken invariant of the core (InternalFailure).
Failure internal_failure_of(std::string_view what);

}  // namespace quor::front
