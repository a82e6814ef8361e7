// A reader of the small part of RTF that the program's own documents use:
// paragraphs and line breaks, bold, italic, underline, font size, "\uN"
// (with "\ucN" fallback skipping), "\'hh" through Windows-1252, and the
// escaped "\\", "\{" and "\}". Destinations it does not show (font and
// colour tables, style sheets, document information, "{\*...}" groups and
// pictures) are skipped whole; other control words are ignored.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QTextDocument;

class ERtfError : public std::runtime_error {
 public:
  explicit ERtfError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

// Replaces the document's content with the text of Rtf. Raises ERtfError
// when the text does not start with "{\rtf" or its groups do not balance.
void ReadRtf(const QByteArray& Rtf, QTextDocument* Document);

// The character of a Windows-1252 byte (U+FFFD for the five unassigned).
QChar Windows1252Char(unsigned char Byte);
