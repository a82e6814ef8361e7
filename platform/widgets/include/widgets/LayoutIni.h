// The layout store of the views: UTF-8 ini text of sections and key=value
// lines, read strictly so that a damaged layout is refused as a whole before
// any of it is applied.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

class QIODevice;

// A layout that cannot be read or written; the view has not changed.
class ELayoutError : public std::runtime_error {
 public:
  explicit ELayoutError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

class TLayoutIni {
 public:
  // How written lines end: the views' own files take LF; files a Windows
  // tool may read (a layout's Settings.ini) take CR LF.
  enum class TLineBreak { Lf, CrLf };

  struct Section {
    QString Name;
    QList<QPair<QString, QString>> Values;

    bool Has(const QString& Key) const;
    // The text of a key; Default when the key is absent.
    QString Text(const QString& Key, const QString& Default = QString()) const;
    // A number or a flag (0 or 1); raises ELayoutError on anything else,
    // Default when the key is absent.
    int Int(const QString& Key, int Default) const;
    bool Bool(const QString& Key, bool Default) const;
    void Set(const QString& Key, const QString& Value);
    void Set(const QString& Key, int Value) { Set(Key, QString::number(Value)); }
  };

  // Raises ELayoutError naming the first line that is neither blank, a
  // comment (";" or "#"), a "[section]" nor a "key=value" inside a section,
  // and on a section given twice.
  static TLayoutIni Parse(const QByteArray& Text);
  QByteArray Serialize(TLineBreak Break = TLineBreak::Lf) const;

  // The whole file or the rest of a stream; raises ELayoutError when it
  // cannot be read or is malformed.
  static TLayoutIni ReadFile(const QString& FileName);
  static TLayoutIni ReadStream(QIODevice* Stream);
  void WriteFile(const QString& FileName, TLineBreak Break = TLineBreak::Lf) const;
  void WriteStream(QIODevice* Stream, TLineBreak Break = TLineBreak::Lf) const;

  // Without regard to case.
  const Section* Find(const QString& Name) const;
  Section* Find(const QString& Name);
  Section& Add(const QString& Name);
  const QList<Section>& Sections() const { return FSections; }

 private:
  QList<Section> FSections;
};

// The stores of a view's layout: bytes, an ini file and a stream. Owner
// gives LayoutOf() and ApplyLayout(); restoring raises ELayoutError as
// ApplyLayout does, before any change, and on text that cannot be read.
template <class Owner>
class TLayoutIniStore {
 public:
  QByteArray SaveState() const { return Self().LayoutOf().Serialize(); }
  void RestoreState(const QByteArray& State) { Self().ApplyLayout(TLayoutIni::Parse(State)); }
  void StoreToIniFile(const QString& FileName) const { Self().LayoutOf().WriteFile(FileName); }
  void RestoreFromIniFile(const QString& FileName) { Self().ApplyLayout(TLayoutIni::ReadFile(FileName)); }
  void StoreToStream(QIODevice* Stream) const { Self().LayoutOf().WriteStream(Stream); }
  void RestoreFromStream(QIODevice* Stream) { Self().ApplyLayout(TLayoutIni::ReadStream(Stream)); }

 private:
  const Owner& Self() const { return static_cast<const Owner&>(*this); }
  Owner& Self() { return static_cast<Owner&>(*this); }
};
