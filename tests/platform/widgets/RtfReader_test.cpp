// The reader of the program's RTF subset.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "widgets/RtfReader.h"

namespace {

QGuiApplication* App() {
  static int argc = 1;
  static char name[] = "rtf_reader_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QGuiApplication(argc, argv);
  }();
  return app;
}

QString Read(const QByteArray& Rtf) {
  App();
  QTextDocument document;
  ReadRtf(Rtf, &document);
  return document.toPlainText();
}

// The format of the first fragment whose text is Text.
QTextCharFormat FormatOf(const QTextDocument& Document, const QString& Text) {
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text() == Text) return it.fragment().charFormat();
  ADD_FAILURE() << "no fragment " << Text.toStdString();
  return {};
}

TEST(RtfReader, TextOfTheSubset) {
  const struct {
    const char* Rtf;
    QString Text;
  } cases[] = {
      {R"({\rtf1\ansi Hello\par World})", "Hello\nWorld"},
      {R"({\rtf1 a\\b\{c\}d})", "a\\b{c}d"},
      // Windows-1252 bytes, including those that differ from Latin-1.
      {R"({\rtf1 \'a9 \'80 \'93x\'94 \'e9})", QStringLiteral("\u00A9 \u20AC \u201Cx\u201D \u00E9")},
      // \uN with its one fallback character, \uc2 with two, negative N.
      {R"({\rtf1 A\u8482?B{\uc2\u8364xy}C\u-3913?D})", QStringLiteral("A\u2122B\u20ACC\uF0B7D")},
      // A fallback written as \'hh counts as one character.
      {R"({\rtf1 \u233\'e9!})", QStringLiteral("\u00E9!")},
      // Tables, information and "{\*...}" destinations are not text.
      {R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\info{\title T}}{\*\generator G;}Body})", "Body"},
      // An unknown control word is ignored, its delimiting blank too.
      {R"({\rtf1\widowctrl\lang1033 Text\tab x\line y})", QStringLiteral("Text\tx\ny")},
      // Line ends in the source are not text.
      {"{\\rtf1 one\r\ntwo\\par\r\n}", "onetwo\n"},
      {R"({\rtf1 \ldblquote q\rdblquote \endash  \emdash })", QStringLiteral("\u201Cq\u201D\u2013 \u2014")},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.Rtf), c.Text) << c.Rtf;
}

TEST(RtfReader, CharacterFormatsFollowGroupsAndSwitches) {
  App();
  QTextDocument document;
  ReadRtf(R"({\rtf1\fs20 plain {\b bold {\i both}}\ul under\ulnone\fs32 big\b heavy\b0 {\i it}\i0 end})", &document);
  const QTextCharFormat plain = FormatOf(document, "plain ");
  EXPECT_FALSE(plain.font().bold());
  EXPECT_DOUBLE_EQ(plain.fontPointSize(), 10.0);
  EXPECT_TRUE(FormatOf(document, "bold ").font().bold());
  const QTextCharFormat both = FormatOf(document, "both");
  EXPECT_TRUE(both.font().bold());
  EXPECT_TRUE(both.fontItalic());
  EXPECT_TRUE(FormatOf(document, "under").fontUnderline());
  const QTextCharFormat big = FormatOf(document, "big");
  EXPECT_FALSE(big.fontUnderline());
  EXPECT_FALSE(big.font().bold());  // the group's bold ended with it
  EXPECT_DOUBLE_EQ(big.fontPointSize(), 16.0);
  EXPECT_TRUE(FormatOf(document, "heavy").font().bold());
  EXPECT_TRUE(FormatOf(document, "it").fontItalic());
  EXPECT_FALSE(FormatOf(document, "end").fontItalic());
}

TEST(RtfReader, DamagedTextIsRefusedAndTheDocumentKept) {
  App();
  QTextDocument document;
  document.setPlainText("before");
  for (const char* bad : {"plain text", R"({\rtf1 open {\b group})", R"({\rtf1 x}})", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ReadRtf(bad, &document), ERtfError);
    EXPECT_EQ(document.toPlainText(), "before");
  }
}

}  // namespace
