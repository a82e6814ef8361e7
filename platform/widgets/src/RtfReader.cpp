/*
 * Reads RTF bytes into a QTextDocument. A single-pass parser walks the text and keeps the group
 * formatting on a stack. It gathers shown characters into a buffer and writes that buffer through
 * a cursor, with the current state's character format, whenever the formatting or the paragraph
 * changes. ReadRtf parses into a scratch document first and copies the result into the target only
 * after Run returns, so an ERtfError thrown part way leaves the target as it was.
 */
#include "widgets/RtfReader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <array>
#include <cctype>
#include <vector>

// Turns the byte of a \'hh escape into a character. Bytes 0x80 to 0x9F index the table at Byte -
// 0x80: 0x85, for instance, reads High[5]. Every other byte becomes the code point of the same
// value.
QChar Windows1252Char(unsigned char Byte) {
  // 0x80 to 0x9F; the rest is Latin-1.
  static constexpr std::array<char16_t, 32> High = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (Byte >= 0x80 && Byte <= 0x9F) return QChar(High[Byte - 0x80]);
  return QChar(static_cast<char16_t>(Byte));
}

namespace {

// The formatting in force inside one group. Run pushes a copy at '{' and pops it at '}', so a
// change made inside a group ends with that group.
struct TRtfState {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // In half points, as \fs gives them: Flush divides by two, so 24 gives a 12 pt font.
  int HalfPoints = 24;
  int UnicodeSkip = 1;
  bool Skip = false;  // inside a destination that is not shown
};

// Destinations whose text is not document content. The word must equal a name exactly.
bool IsSkippedDestination(const QByteArray& Word) {
  static const char* const Names[] = {"fonttbl",  "colortbl", "stylesheet", "info",     "pict",
                                      "header",   "footer",   "headerl",    "headerr",  "footerl",
                                      "footerr",  "listtable", "listoverridetable", "generator",
                                      "rsidtbl",  "xmlnstbl", "themedata",  "latentstyles", "object",
                                      "fldinst",  "datastore"};
  for (const char* name : Names)
    if (Word == name) return true;
  return false;
}

class TRtfParser {
 public:
  TRtfParser(const QByteArray& Text, QTextDocument* Document) : FText(Text), FCursor(Document) {}

  // Throws ERtfError in four cases: the text does not begin with "{\rtf", a '}' has no matching
  // '{', the text ends inside a group, or non-space text follows the closing brace. The loop stops
  // at the '}' that brings the depth back to zero.
  void Run() {
    if (!FText.startsWith("{\\rtf")) throw ERtfError(QStringLiteral("The text is not RTF"));
    std::vector<TRtfState> stack;
    TRtfState state;
    int pendingSkip = 0;  // fallback characters after \uN still to skip
    qsizetype i = 0;
    const qsizetype n = FText.size();
    int depth = 0;
    const auto put = [&](QChar c) {
      if (state.Skip) return;
      if (pendingSkip > 0) {
        --pendingSkip;
        return;
      }
      FBuffer.append(c);
    };
    while (i < n) {
      const char c = FText[i];
      if (c == '{') {
        // The text so far is written with the formatting it was typed in, before the group can
        // change that formatting.
        Flush(state);
        stack.push_back(state);
        ++depth;
        ++i;
        // A fallback count never reaches across a group boundary.
        pendingSkip = 0;
        // "{\*\dest ...}": a destination a reader may ignore.
        if (i + 1 < n && FText[i] == '\\' && FText[i + 1] == '*') state.Skip = true;
        continue;
      }
      if (c == '}') {
        Flush(state);
        if (stack.empty()) throw ERtfError(QStringLiteral("Unbalanced '}' in the RTF text"));
        state = stack.back();
        stack.pop_back();
        --depth;
        ++i;
        pendingSkip = 0;
        // Whatever follows the outermost group is checked after the loop.
        if (depth == 0) break;
        continue;
      }
      // Raw line breaks in RTF source are not text. Only \par or an escaped line end makes a
      // paragraph.
      if (c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '\\') {
        // Any other byte is taken as the Latin-1 code point of the same value.
        put(QChar(static_cast<char16_t>(static_cast<unsigned char>(c))));
        ++i;
        continue;
      }
      // A control word or symbol.
      ++i;
      if (i >= n) break;
      const char s = FText[i];
      if (s == '\\' || s == '{' || s == '}') {
        put(QLatin1Char(s));
        ++i;
        continue;
      }
      if (s == '\'') {
        bool ok = false;
        const unsigned value = FText.mid(i + 1, 2).toUInt(&ok, 16);
        // Steps past the quote and both hex digits even when they do not parse. In that case
        // nothing is put.
        i += 3;
        if (ok) put(Windows1252Char(static_cast<unsigned char>(value)));
        continue;
      }
      if (s == '~') {
        put(QChar(0x00A0));
        ++i;
        continue;
      }
      if (s == '_') {
        put(QChar(0x2011));
        ++i;
        continue;
      }
      if (s == '\r' || s == '\n') {  // "\" before a line end is a paragraph
        EndParagraph(state);
        ++i;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(s))) {  // \- \* \| and others
        ++i;
        continue;
      }
      const qsizetype wordStart = i;
      while (i < n && std::isalpha(static_cast<unsigned char>(FText[i]))) ++i;
      const QByteArray word = FText.mid(wordStart, i - wordStart);
      bool hasParam = false;
      int param = 0;
      const qsizetype paramStart = i;
      if (i < n && (FText[i] == '-' || std::isdigit(static_cast<unsigned char>(FText[i])))) {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(FText[i]))) ++i;
        param = FText.mid(paramStart, i - paramStart).toInt(&hasParam);
      }
      if (i < n && FText[i] == ' ') ++i;  // the delimiter belongs to the word
      // Skip stays set for the rest of the group. It ends when '}' restores the state saved at
      // '{'.
      if (IsSkippedDestination(word)) {
        Flush(state);
        state.Skip = true;
        continue;
      }
      // Control words inside a hidden destination have no effect.
      if (state.Skip) continue;
      if (word == "par") {
        EndParagraph(state);
      } else if (word == "line") {
        put(QChar(QChar::LineSeparator));
      } else if (word == "tab") {
        put(QLatin1Char('\t'));
      } else if (word == "u" && hasParam) {
        Flush(state);
        // The parameter is a signed 16-bit value: -4064 + 65536 = 61472. The character goes
        // straight into the buffer, and the continue keeps the pending count that the next line
        // sets.
        FBuffer.append(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
        pendingSkip = state.UnicodeSkip;
        continue;
      } else if (word == "uc" && hasParam) {
        state.UnicodeSkip = param;
      } else if (word == "b" || word == "i" || word == "ul" || word == "ulnone" || word == "fs" ||
                 word == "plain") {
        Flush(state);
        const bool on = !hasParam || param != 0;
        if (word == "b") state.Bold = on;
        if (word == "i") state.Italic = on;
        if (word == "ul") state.Underline = on;
        if (word == "ulnone") state.Underline = false;
        // "\fs" with no parameter, or with zero, keeps the current size.
        if (word == "fs" && hasParam && param > 0) state.HalfPoints = param;
        if (word == "plain") {
          state.Bold = state.Italic = state.Underline = false;
          state.HalfPoints = 24;
        }
      } else if (word == "emdash") {
        put(QChar(0x2014));
      } else if (word == "endash") {
        put(QChar(0x2013));
      } else if (word == "bullet") {
        put(QChar(0x2022));
      } else if (word == "lquote") {
        put(QChar(0x2018));
      } else if (word == "rquote") {
        put(QChar(0x2019));
      } else if (word == "ldblquote") {
        put(QChar(0x201C));
      } else if (word == "rdblquote") {
        put(QChar(0x201D));
      }
      pendingSkip = 0;
    }
    if (depth != 0) throw ERtfError(QStringLiteral("The RTF text ends inside a group"));
    for (; i < n; ++i)
      if (!std::isspace(static_cast<unsigned char>(FText[i])) && FText[i] != '\0')
        throw ERtfError(QStringLiteral("Text after the end of the RTF document"));
    Flush(state);
  }

 private:
  // Writes the buffer as one run in the format of State. An empty buffer adds nothing.
  void Flush(const TRtfState& State) {
    if (FBuffer.isEmpty()) return;
    QTextCharFormat format;
    format.setFontWeight(State.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(State.Italic);
    format.setFontUnderline(State.Underline);
    format.setFontPointSize(State.HalfPoints / 2.0);
    FCursor.insertText(FBuffer, format);
    FBuffer.clear();
  }

  void EndParagraph(const TRtfState& State) {
    Flush(State);
    FCursor.insertBlock();
  }

  // A reference: the parser must not outlive the byte array it was given.
  const QByteArray& FText;
  QTextCursor FCursor;
  QString FBuffer;
};

}  // namespace

void ReadRtf(const QByteArray& Rtf, QTextDocument* Document) {
  // A scratch document collects the result, so the caller's document changes only when parsing has
  // succeeded.
  QTextDocument parsed;
  TRtfParser(Rtf, &parsed).Run();
  // Only a whole reading replaces what the document showed.
  Document->clear();
  QTextCursor(Document).insertFragment(QTextDocumentFragment(&parsed));
}
