/*
 * Runs a line-driven client against the running server: Run splits each script line with Words and
 * Step dispatches it by its first word, printing outcomes through Print, mostly as "reply" lines
 * from Reply. A GETTER resolves first to objects kept by keep lines, else to a one-parameter
 * server method called by name through the proxy, and Call finds the method on the first listed
 * interface the object answers. Sinks from NewSink take callbacks on other threads: Callback
 * counts them in g_callbacks under its lock, picks the answer that answer and answer-next lines
 * left there, and wakes waiting expect lines.
 */
#include "FakeClient.h"
#include "FakeActionLines.h"
#include "FakeOperationsLines.h"
#include "FakeTaskLines.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "Tarnhub_TLB.h"
#include "com/ComErrors.h"
#include "com/ComGenerated.h"
#include "com/ComRuntime.h"
#include "com/OleVariant.h"
#include "win/Processes.h"

#include <grp.h>
#include <unistd.h>

namespace {

// Serializes Print between the script thread and the callback threads, so output lines never mix.
std::mutex g_outputLock;

// Flushes after each line so a reader of the pipe sees it at once.
void Print(const QString& Line) {
  std::lock_guard lock(g_outputLock);
  std::fprintf(stdout, "%s\n", Line.toUtf8().constData());
  std::fflush(stdout);
}

// Pads to eight hex digits and uppercases them, then restores the lower-case prefix: 5 gives
// "0x00000005".
QString Hex(HRESULT Code) { return QStringLiteral("0x%1").arg(static_cast<uint>(Code), 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

// The checks run in order: bytes as upper-case hex, null or invalid as "null", quoted text, an
// object as its proxy path ("local" when it is no proxy, "none" when empty), a date as its number,
// anything else as plain text.
QString ValueText(const QVariant& Value) {
  if (Value.typeId() == QMetaType::QByteArray) return QString::fromLatin1(Value.toByteArray().toHex().toUpper());
  if (VarType(Value) == varNull || !Value.isValid()) return QStringLiteral("null");
  if (Value.typeId() == QMetaType::QString) return QLatin1Char('"') + Value.toString() + QLatin1Char('"');
  if (Value.typeId() == qMetaTypeId<ComUnknownPtr>()) {
    const ComUnknownPtr unk = VarToUnknown(Value);
    if (!unk) return QStringLiteral("none");
    auto* part = dynamic_cast<ComProxyPart*>(unk.Get());
    return part ? part->ProxyCore()->Path : QStringLiteral("local");
  }
  if (Value.typeId() == qMetaTypeId<OleDate>()) return QString::number(Value.value<OleDate>().Value);
  return Value.toString();
}

struct TAnswer {
  HRESULT hr = S_OK;
  int delay = 0;  // ms; -1 never
  // Out values by parameter name (text as written, quotes removed).
  std::map<QString, QString> values;
  // The process ends once this answer has gone out.
  bool exit = false;
};

// What the callbacks have seen and how they answer.
struct TCallbackLog {
  std::mutex lock;
  std::condition_variable changed;
  // Callbacks seen per "IFACE.METHOD", never reset, so expect counts from the start of the run.
  std::map<QString, int> counts;
  // Standing answers from answer lines; a later line for the same name replaces the earlier one.
  std::map<QString, TAnswer> answers;
  // Answers for one callback each, in order, before the standing one.
  std::map<QString, std::deque<TAnswer>> queued;
  // One counter over all callbacks, giving the SEQ of each callback line.
  int sequence = 0;
};
// Shared by the script thread and the callback threads; each access holds its lock.
TCallbackLog g_callbacks;

// The next answer queued for the callback Name by "answer-next", taken;
// false when none is left. Called under the log's lock.
bool TakeQueuedAnswer(const QString& Name, TAnswer& Answer) {
  const auto it = g_callbacks.queued.find(Name);
  if (it == g_callbacks.queued.end() || it->second.empty()) return false;
  Answer = it->second.front();
  it->second.pop_front();
  return true;
}

// Argument text for callback lines: numbers plain, text quoted, a null text pointer as "null",
// variants through ValueText.
QString Arg(LONG v) { return QString::number(v); }
QString Arg(const QString& v) { return QLatin1Char('"') + v + QLatin1Char('"'); }
QString Arg(const QString* v) { return v ? Arg(*v) : QStringLiteral("null"); }
QString Arg(const QVariant& v) { return ValueText(v); }

// One out parameter of a callback: cleared, then set from the answer's
// NAME=VALUE when it names the parameter.
struct TOut {
  const char* name;
  LONG* number = nullptr;
  QString* text = nullptr;
  // A name the answer lacks clears the value; numbers read with base 0, so "0x10" sets 16 and
  // "010" sets 8, and text that is no number sets 0.
  void Apply(const std::map<QString, QString>& Values) const {
    const auto it = Values.find(QLatin1String(name));
    if (number) *number = it == Values.end() ? 0 : static_cast<LONG>(it->second.toLong(nullptr, 0));
    if (text) *text = it == Values.end() ? QString() : it->second;
  }
};
TOut Out(const char* Name, LONG* v) { return TOut{Name, v, nullptr}; }
TOut Out(const char* Name, QString* v) { return TOut{Name, nullptr, v}; }

// Ends the process once the answer given on the calling thread has left:
// the dispatcher sends it right after the callback returns, and the bus
// round trip afterwards follows it out.
void ExitAfterAnswer() {
  // The callback returns at once; this detached thread gives the answer 100 ms to leave before
  // flushing the bus and ending the process with 0.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ComFlush();
    Print(QStringLiteral("exit"));
    ExitProcess(0);
  }).detach();
}

// One sink object: every event interface of the catalogue.
class TFakeSink : public TInterfacedObjectEx,
                  public IConnectionEvents,
                  public ISrvDataModelEvents,
                  public ISrvTrayNotificatorEvents,
                  public ISrvExecutionResultsManagerEvents,
                  public ISrvScheduleManagerEvents,
                  public ISrvLogManagerEvents,
                  public ISrvProgressVisualizerEvents,
                  public ISrvOperationsManagerEvents,
                  public ISrvPrepareDBEvents,
                  public ISrvSystemDBEvents,
                  public ISrvDataDBEvents,
                  public ISrvNetworkManagerEvents {
 public:
  TFakeSink() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IConnectionEvents, ISrvDataModelEvents, ISrvTrayNotificatorEvents,
                               ISrvExecutionResultsManagerEvents, ISrvScheduleManagerEvents, ISrvLogManagerEvents,
                               ISrvProgressVisualizerEvents, ISrvOperationsManagerEvents, ISrvPrepareDBEvents,
                               ISrvSystemDBEvents, ISrvDataDBEvents, ISrvNetworkManagerEvents)
  HRESULT GetTypeInfoCount(UINT* Count) override {
    // No type information and no IDispatch path: GetTypeInfo, GetIDsOfNames and Invoke all refuse
    // with E_NOTIMPL.
    if (Count) *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

#include "FakeSinkMethods.inc"

 private:
  // Records one event: numbers and counts it under the lock, prints its decoded lines and then its
  // callback line, wakes expect lines, then answers after the chosen delay.
  HRESULT Callback(const char* Name, std::initializer_list<QString> Args, std::initializer_list<TOut> Outs) {
    const QString name = QString::fromLatin1(Name);
    TAnswer answer;
    int sequence;
    {
      std::lock_guard lock(g_callbacks.lock);
      sequence = ++g_callbacks.sequence;
      ++g_callbacks.counts[name];
      // A queued answer comes first, then the standing one; with neither, the default TAnswer
      // answers S_OK with cleared outs.
      if (!TakeQueuedAnswer(name, answer))
        if (const auto it = g_callbacks.answers.find(name); it != g_callbacks.answers.end()) answer = it->second;
    }
    QStringList line{QStringLiteral("callback"), QString::number(sequence), name};
    for (const QString& a : Args) line << a;
    PrintDecodedCallback(name, QStringList(Args), Print);
    Print(line.join(QLatin1Char(' ')));
    g_callbacks.changed.notify_all();
    // delay=never parks this callback thread for good, so its answer never goes out.
    if (answer.delay < 0)
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    if (answer.delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay));
    // Every out parameter is written, and cleared when the answer does not name it.
    for (const TOut& out : Outs) out.Apply(answer.values);
    // The exit is only scheduled here, so the answer returned below still goes out first.
    if (answer.exit) ExitAfterAnswer();
    return answer.hr;
  }
};

// Splits a script line at blanks, keeping "quoted text" whole.
QStringList Words(const QString& Line) {
  // Quotes toggle a mode in which blanks stay in the word, and the quotes are kept: s:"a b" x
  // gives the two words s:"a b" and x.
  QStringList words;
  QString current;
  bool quoted = false, any = false;
  for (QChar c : Line) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      current += c;
      any = true;
    } else if (c.isSpace() && !quoted) {
      if (any) words << current;
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) words << current;
  return words;
}

// The value of the first word that begins NAME=: with timeout=500 among the words, "timeout" gives
// "500"; else Default.
QString Option(const QStringList& Words, const QString& Name, const QString& Default = QString()) {
  for (const QString& w : Words)
    if (w.startsWith(Name + QLatin1Char('='))) return w.mid(Name.size() + 1);
  return Default;
}

// Kept $NAME payloads come first, tasks before actions; then the prefixes: i:5 is the integer 5,
// s:"a b" the text a b, b: is true for anything but 0, ay:0A0B two bytes. Any other text gives
// false, which Call turns into E_INVALIDARG.
bool ParseArg(const QString& Text, QVariant& Value) {
  if (TaskPayloadArg(Text, Value) || ActionPayloadArg(Text, Value)) return true;
  if (Text == QLatin1String("null")) Value = VarNull();
  else if (Text.startsWith(QLatin1String("i:"))) Value = QVariant(Text.mid(2).toInt());
  else if (Text.startsWith(QLatin1String("s:"))) {
    QString s = Text.mid(2);
    if (s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')) && s.size() >= 2) s = s.mid(1, s.size() - 2);
    Value = QVariant(s);
  } else if (Text.startsWith(QLatin1String("d:"))) Value = VarFromDate(Text.mid(2).toDouble());
  else if (Text.startsWith(QLatin1String("b:"))) Value = QVariant(Text.mid(2) != QLatin1String("0"));
  else if (Text.startsWith(QLatin1String("ay:"))) Value = QVariant(QByteArray::fromHex(Text.mid(3).toLatin1()));
  else return false;
  return true;
}

// The out parameters of an event method ("IFACE.METHOD"), by name; false
// when the catalogue has no such method.
bool EventOutParams(const QString& Method, QStringList& Names) {
  // Without a dot, left(-1) yields the whole text; the lookup runs before the dot check, and
  // either failing gives false.
  const qsizetype dot = Method.indexOf(QLatin1Char('.'));
  const ComInterfaceInfo* info = ComFindInterfaceInfo(QStringLiteral("com.quorlin.Dusklane.") + Method.left(dot));
  if (dot < 0 || !info) return false;
  for (const auto& m : info->Desc->Methods)
    if (m.Name == Method.mid(dot + 1)) {
      for (const auto& p : m.Params)
        if (p.IsOut()) Names << p.Name;
      return true;
    }
  return false;
}

// answer IFACE.METHOD [hr=0x...] [NAME=VALUE...] [delay=MS|never] [exit]:
// false for a method the catalogue lacks, a NAME that is none of its out
// parameters, or a word that is none of these.
bool ParseAnswer(const QStringList& w, TAnswer& Answer) {
  // exit is tested before the equals sign, so it is the only bare word allowed; hr reads with base
  // 0, as hr=0x10 gives 16, and delay=never stores -1. A quoted out value loses its quotes.
  QStringList outs;
  if (!EventOutParams(w[1], outs)) return false;
  for (qsizetype i = 2; i < w.size(); ++i) {
    const QString& word = w[i];
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    const QString name = word.left(eq), value = word.mid(eq + 1);
    bool ok = true;
    if (word == QLatin1String("exit")) Answer.exit = true;
    else if (eq < 0) return false;
    else if (name == QLatin1String("hr")) Answer.hr = static_cast<HRESULT>(value.toUInt(&ok, 0));
    else if (name == QLatin1String("delay")) Answer.delay = value == QLatin1String("never") ? -1 : value.toInt(&ok);
    else if (outs.contains(name)) {
      QString text = value;
      if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
      Answer.values[name] = text;
    } else return false;
    // ok turns false only for an hr or delay value that does not parse.
    if (!ok) return false;
  }
  return true;
}

class TClient {
 public:
  // Blank lines and lines starting with # are skipped; the first step that returns an exit code
  // ends the script, and reaching its end gives 0.
  int Run(std::istream& Script) {
    std::string raw;
    while (std::getline(Script, raw)) {
      const QStringList w = Words(QString::fromStdString(raw));
      if (w.isEmpty() || w[0].startsWith(QLatin1Char('#'))) continue;
      const int rc = Step(w);
      if (rc >= 0) return rc;
    }
    return 0;
  }

 private:
  // -1 to go on, else the exit code.
  int Step(const QStringList& w) {
    // A verb with too few words, or an answer line that does not parse, falls through to the task
    // and action lines and, failing those, ends the script with 2.
    const QString& verb = w[0];
    if (verb == QLatin1String("connect")) return Connect();
    if (verb == QLatin1String("get") && w.size() >= 2) {
      ComUnknownPtr manager;
      const HRESULT hr = Getter(w[1], manager);
      Reply(w[1], hr, {ValueText(VarFromUnknown(manager.Get()))});
      return -1;
    }
    if (verb == QLatin1String("open")) {
      LONG id = 0;
      // Each open makes a new sink; FConnection changes only on success and is the default id of
      // close, sink and unsink.
      const HRESULT hr = FControl ? FControl->OpenConnection(NewSink(), &id) : E_POINTER;
      if (SUCCEEDED(hr)) {
        FConnection = id;
        Print(QStringLiteral("connection %1").arg(id));
      }
      Reply(QStringLiteral("OpenConnection"), hr, {QString::number(id)});
      return -1;
    }
    if (verb == QLatin1String("close")) {
      const LONG id = w.size() >= 2 ? w[1].toInt() : FConnection;
      Reply(QStringLiteral("CloseConnection"), FControl ? FControl->CloseConnection(id) : E_POINTER, {});
      return -1;
    }
    if ((verb == QLatin1String("sink") || verb == QLatin1String("unsink")) && w.size() >= 3) {
      ComUnknownPtr manager;
      HRESULT hr = Getter(w[1], manager);
      ComPtr<ICallbacksAcceptor> acceptor;
      if (SUCCEEDED(hr)) hr = manager.As(acceptor);
      // An interface the catalogue does not know is passed on as the word itself instead of an IID
      // text.
      const ComInterfaceInfo* info = ComFindInterfaceInfo(QStringLiteral("com.quorlin.Dusklane.") + w[2]);
      const QString iid = info ? GuidToString(info->Desc->Iid) : w[2];
      const LONG id = Option(w, QStringLiteral("id"), QString::number(FConnection)).toInt();
      if (SUCCEEDED(hr)) {
        if (verb == QLatin1String("sink")) {
          ComPtr<IUnknown> sink(static_cast<IConnectionEvents*>(NewSink()));
          hr = acceptor->Connect(id, iid, sink.Get());
        } else {
          hr = acceptor->Disconnect(id, iid);
        }
      }
      Reply(verb == QLatin1String("sink") ? QStringLiteral("Connect") : QStringLiteral("Disconnect"), hr, {});
      return -1;
    }
    if (verb == QLatin1String("call") && w.size() >= 3) return Call(w);
    if (verb == QLatin1String("keep") && w.size() >= 4) return Keep(w);
    if (verb == QLatin1String("mirror") && w.size() >= 3) return Mirror(w);
    if (verb == QLatin1String("interfaces") && w.size() >= 2) return Interfaces(w);
    if (verb == QLatin1String("prefs-set") && w.size() >= 4) return PrefsSet(w);
    if (verb == QLatin1String("answer") && w.size() >= 2) {
      TAnswer answer;
      if (ParseAnswer(w, answer)) {
        std::lock_guard lock(g_callbacks.lock);
        g_callbacks.answers[w[1]] = answer;
        return -1;
      }
    }
    if (verb == QLatin1String("answer-next") && w.size() >= 2) {
      TAnswer answer;
      if (ParseAnswer(w, answer)) {
        std::lock_guard lock(g_callbacks.lock);
        g_callbacks.queued[w[1]].push_back(answer);
        return -1;
      }
    }
    if (verb == QLatin1String("expect") && w.size() >= 3) {
      // Waits until N callbacks of that name have come in since the start, earlier ones included:
      // expect 2 X after two X callbacks returns at once. The time-out defaults to 10000 ms and
      // ends the script with 3.
      const int count = w[1].toInt();
      const int timeout = Option(w, QStringLiteral("timeout"), QStringLiteral("10000")).toInt();
      std::unique_lock lock(g_callbacks.lock);
      if (!g_callbacks.changed.wait_for(lock, std::chrono::milliseconds(timeout),
                                        [&] { return g_callbacks.counts[w[2]] >= count; })) {
        lock.unlock();
        Print(QStringLiteral("timeout %1 %2").arg(count).arg(w[2]));
        return 3;
      }
      return -1;
    }
    if (verb == QLatin1String("sleep") && w.size() >= 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(w[1].toInt()));
      return -1;
    }
    if (RunTaskLine(w, Print) || RunActionLine(w, Print)) return -1;
    Print(QStringLiteral("error unknown line: %1").arg(w.join(QLatin1Char(' '))));
    return 2;
  }

  // The version is asked and reported first; a failure there still goes on to OpenConnection, but
  // with no active object at all no OpenConnection reply is printed.
  int Connect() {
    ComUnknownPtr active;
    HRESULT hr = GetActiveObject(CLSID_DusklaneServer, nullptr, &active);
    if (SUCCEEDED(hr)) hr = active.As(FServer);
    LONG version = 0;
    if (SUCCEEDED(hr)) hr = FServer->get_Version(&version);
    Reply(QStringLiteral("get_Version"), hr, {QString::number(version)});
    // A refused version still tries the connection, as the access rule
    // applies to each call.
    if (!active) return -1;
    hr = active.As(FControl);
    LONG id = 0;
    if (SUCCEEDED(hr)) hr = FControl->OpenConnection(NewSink(), &id);
    if (SUCCEEDED(hr)) {
      FConnection = id;
      Print(QStringLiteral("connection %1").arg(id));
    }
    Reply(QStringLiteral("OpenConnection"), hr, {QString::number(id)});
    return -1;
  }

  // Kept names hide server getters. Otherwise the server method of that name, the last match when
  // several share it, must take exactly one parameter, the object handed back through args.
  HRESULT Getter(const QString& Name, ComUnknownPtr& Manager) {
    if (const auto kept = FKept.find(Name); kept != FKept.end()) {
      Manager = kept->second;
      return S_OK;
    }
    if (!FServer) return E_POINTER;
    const ComInterfaceInfo* info = ComFindInterfaceInfo(IDusklaneServer::Iid);
    int method = -1;
    for (int i = 0; i < info->Desc->Methods.size(); ++i)
      if (info->Desc->Methods[i].Name == Name) method = i;
    if (method < 0 || info->Desc->Methods[method].Params.size() != 1) return DISP_E_UNKNOWNNAME;
    auto* part = dynamic_cast<ComProxyPart*>(FServer.Get());
    QVariantList args{QVariant()};
    const HRESULT hr = part->ProxyCore()->Call(info, method, args);
    Manager = VarToUnknown(args.value(0));
    return hr;
  }

  // The interfaces whose methods call and keep reach: the managers', then
  // those of the objects they hand out (controllers and inventory nodes).
  static const QStringList& CallableInterfaces() {
    // The order decides which interface Call uses when several have a method of the same name.
    static const QStringList names{
        QStringLiteral("ISrvDataBaseManager"), QStringLiteral("ISrvOperationsManager"),
        QStringLiteral("ISrvNetworkManager"), QStringLiteral("ISrvLogManager"),
        QStringLiteral("ISrvScheduleManager"), QStringLiteral("ISrvExecutionResultsManager"),
        QStringLiteral("ISrvTrayNotificator"), QStringLiteral("ISrvPreferencesManager"),
        QStringLiteral("ISrvMQModelController"), QStringLiteral("ISrvLogModelController"),
        QStringLiteral("ISrvDataModelController"), QStringLiteral("ISrvMachineNetEntry"),
        QStringLiteral("ISrvNetworkEntry"), QStringLiteral("ISrvNetworkLink"), QStringLiteral("ISrvModelEntry"),
        QStringLiteral("ISrvProgressVisualizer")};
    return names;
  }

  // interfaces TARGET: the catalogue's interfaces that the object's
  // introspection lists, as "interfaces TARGET NAME...".
  int Interfaces(const QStringList& w) {
    ComUnknownPtr object;
    const HRESULT hr = Getter(w[1], object);
    if (FAILED(hr)) {
      Reply(QStringLiteral("interfaces"), hr, {});
      return -1;
    }
    QStringList line{QStringLiteral("interfaces"), w[1]};
    const ComInterfaceInfo* server = ComFindInterfaceInfo(IDusklaneServer::Iid);
    // Every interface of the server's library is probed with QueryInterface and listed under its
    // full name when the object answers it.
    for (const ComInterfaceDesc& desc : server->Library->Interfaces) {
      ComUnknownPtr probe;
      if (SUCCEEDED(object->QueryInterface(desc.Iid, reinterpret_cast<void**>(&probe))))
        line << QStringLiteral("com.quorlin.Dusklane.") + desc.Name;
    }
    Print(line.join(QLatin1Char(' ')));
    return -1;
  }

  // keep NAME TARGET METHOD ARG...: call, and keep the first object the
  // call gives out under NAME, which later lines use as a TARGET.
  int Keep(const QStringList& w) {
    // Call clears name once it keeps an object; if name is still set, nothing was kept and any
    // older object under that name is dropped, so later lines cannot reach it.
    QString name = w[1];
    const int rc = Call(QStringList{w[0]} + w.mid(2), &name);
    if (!name.isEmpty()) FKept.erase(w[1]);
    return rc;
  }

  // prefs-set GROUP PARAMETER VALUE [PARAMETER VALUE]... (see FakeOperationsLines.h).
  int PrefsSet(const QStringList& w) {
    // text removes the first and last characters of a word that starts with a quote. Words from
    // index 2 pair up as PARAMETER VALUE, a lone last word is dropped, and the payload goes to
    // SetValues as an ay: argument.
    auto text = [](QString t) { return t.size() >= 2 && t.startsWith(QLatin1Char('"')) ? t.mid(1, t.size() - 2) : t; };
    QVariant payload;
    try {
      QList<std::pair<QString, QString>> values;
      for (qsizetype i = 2; i + 1 < w.size(); i += 2) values.append({text(w[i]), text(w[i + 1])});
      payload = PreferenceGroupPayload(text(w[1]), values);
    } catch (const std::exception& e) {
      Print(QStringLiteral("error %1").arg(QString::fromUtf8(e.what())));
      return 2;
    }
    return Call({QStringLiteral("call"), QStringLiteral("GetPreferencesManager"), QStringLiteral("SetValues"),
                 QStringLiteral("ay:") + QString::fromLatin1(payload.toByteArray().toHex())});
  }

  // mirror TARGET links|queue|entries|log: the controller's initial data,
  // one line per record: "node ID PARENT KIND NAME [more fields]".
  int Mirror(const QStringList& w) {
    // Records are read until the stream ends: ID and PARENT, then for log an operation text, an
    // integer printed before it, a second text and a skipped double; otherwise a kind and a name,
    // then for entries a text and an integer (kind 3 adds an integer and a text), and for links
    // and queue an integer (queue adds a text).
    ComUnknownPtr object;
    HRESULT hr = Getter(w[1], object);
    ComPtr<ISrvDataModelController> controller;
    if (SUCCEEDED(hr)) hr = object.As(controller);
    QVariant data;
    if (SUCCEEDED(hr)) hr = controller->GetInitModelData(VarNull(), &data);
    if (FAILED(hr) || data.typeId() != QMetaType::QByteArray) {
      Reply(QStringLiteral("GetInitModelData"), hr, {});
      return -1;
    }
    TOleSerializationStream stream;
    stream.LoadFromVariant(data);
    const QString& form = w[2];
    try {
      while (stream.GetPosition() < stream.GetSize()) {
        QStringList line{QStringLiteral("node"), QString::number(stream.ReadInteger()), QString::number(stream.ReadInteger())};
        if (form == QLatin1String("log")) {
          const QString operation = stream.ReadWideString();
          line << QString::number(stream.ReadInteger()) << Arg(operation) << Arg(stream.ReadWideString());
          stream.ReadDouble();
        } else {
          const int kind = stream.ReadInteger();
          line << QString::number(kind) << Arg(stream.ReadWideString());
          if (form == QLatin1String("entries")) {
            line << Arg(stream.ReadWideString()) << QString::number(stream.ReadInteger());
            if (kind == 3) line << QString::number(stream.ReadInteger()) << Arg(stream.ReadWideString());
          } else {
            line << QString::number(stream.ReadInteger());
            if (form == QLatin1String("queue")) line << Arg(stream.ReadWideString());
          }
        }
        Print(line.join(QLatin1Char(' ')));
      }
    } catch (const EReadError&) {
      Print(QStringLiteral("error the data ends inside a record"));
    }
    Reply(QStringLiteral("GetInitModelData"), hr, {});
    return -1;
  }

  int Call(const QStringList& w, QString* KeepAs = nullptr) {
    ComUnknownPtr manager;
    HRESULT hr = Getter(w[1], manager);
    const ComInterfaceInfo* target = nullptr;
    int method = -1;
    if (SUCCEEDED(hr)) {
      auto* part = dynamic_cast<ComProxyPart*>(manager.Get());
      // The first described interface of the manager that has the method.
      HRESULT reached = S_OK;  // an object that cannot be asked at all
      // reached keeps the first failure other than E_NOINTERFACE, reported when no interface
      // matches, so an object that cannot be asked is told apart from a missing method.
      for (const QString& name : CallableInterfaces()) {
        const ComInterfaceInfo* info = ComFindInterfaceInfo(QStringLiteral("com.quorlin.Dusklane.") + name);
        ComUnknownPtr probe;
        const HRESULT asked = info ? manager->QueryInterface(info->Desc->Iid, reinterpret_cast<void**>(&probe)) : E_NOINTERFACE;
        if (FAILED(asked) && asked != E_NOINTERFACE && SUCCEEDED(reached)) reached = asked;
        if (FAILED(asked)) continue;
        // Within one interface the last method of that name wins; the search stops at the first
        // interface that has one.
        for (int i = 0; i < info->Desc->Methods.size(); ++i)
          if (info->Desc->Methods[i].Name == w[2]) {
            target = info;
            method = i;
          }
        if (target) break;
      }
      if (!target || !part) hr = FAILED(reached) ? reached : DISP_E_UNKNOWNNAME;
      if (SUCCEEDED(hr)) {
        const ComMethodDesc& desc = target->Desc->Methods[method];
        QVariantList args;
        int next = 3;
        // Every parameter gets a slot in args; in parameters take words from index 3 on, missing
        // ones stay empty, and an unparsable word makes the call E_INVALIDARG without sending it.
        for (const auto& p : desc.Params) {
          QVariant value;
          if (p.IsIn() && next < w.size() && !ParseArg(w[next++], value)) hr = E_INVALIDARG;
          args << value;
        }
        if (SUCCEEDED(hr)) hr = part->ProxyCore()->Call(target, method, args);
        QStringList outs;
        if (SUCCEEDED(hr))
          for (int i = 0; i < desc.Params.size(); ++i)
            if (desc.Params[i].IsOut()) {
              outs << ValueText(args.value(i));
              // Only the first object-valued out value is kept, since KeepAs is cleared after it.
              if (KeepAs && !KeepAs->isEmpty() && args.value(i).typeId() == qMetaTypeId<ComUnknownPtr>()) {
                FKept[*KeepAs] = VarToUnknown(args.value(i));
                KeepAs->clear();
              }
            }
        // Decoded reply lines print before the reply line, so they are written by the time it is
        // seen.
        if (SUCCEEDED(hr)) PrintDecodedReply(w[2], outs, Print);
        Reply(w[2], hr, outs);
        return -1;
      }
    }
    Reply(w[2], hr, {});
    return -1;
  }

  // Out values appear only on success; a failure adds the description from GetErrorInfo when that
  // returns S_OK, else OleSysErrorMessage for hr.
  void Reply(const QString& Method, HRESULT hr, const QStringList& Outs) {
    QStringList line{QStringLiteral("reply"), Method, Hex(hr)};
    if (SUCCEEDED(hr)) {
      line << Outs;
    } else {
      TErrorInfo info;
      line << (GetErrorInfo(info) == S_OK ? info.Description : OleSysErrorMessage(hr));
    }
    Print(line.join(QLatin1Char(' ')));
  }

  // FSinks holds a reference to each sink for the client's lifetime.
  TFakeSink* NewSink() {
    auto* sink = NewInterfacedObject<TFakeSink>();
    FSinks.emplace_back(static_cast<IConnectionEvents*>(sink));
    return sink;
  }

  ComPtr<IDusklaneServer> FServer;
  ComPtr<IControlServer> FControl;
  LONG FConnection = 0;
  std::vector<ComPtr<IConnectionEvents>> FSinks;
  std::map<QString, ComUnknownPtr> FKept;
};

}  // namespace

// Parses first: "1000:1000,27" gives uid 1000 and groups 1000 and 27, primary 1000; a missing
// colon, an empty or non-numeric part or trailing text fails. The root check follows, then groups
// and gid change before uid, since a process that has dropped root can no longer change them.
bool RunAsAccount(const std::string& Account, std::string& Error) {
  // UID:GID[,GID...]; the first group is the primary one.
  const auto colon = Account.find(':');
  std::vector<gid_t> groups;
  uid_t uid = 0;
  try {
    std::size_t used = 0;
    uid = static_cast<uid_t>(std::stoul(Account.substr(0, colon), &used));
    if (colon == std::string::npos || used != colon) throw std::invalid_argument(Account);
    for (std::size_t at = colon + 1; at <= Account.size();) {
      const std::size_t comma = std::min(Account.find(',', at), Account.size());
      groups.push_back(static_cast<gid_t>(std::stoul(Account.substr(at, comma - at), &used)));
      if (used != comma - at) throw std::invalid_argument(Account);
      at = comma + 1;
    }
  } catch (const std::exception&) {
    Error = "--as wants UID:GID[,GID...], not " + Account;
    return false;
  }
  if (::getuid() != 0) {
    Error = "--as needs root";
    return false;
  }
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups.front()) != 0 || ::setuid(uid) != 0) {
    Error = "cannot run as " + Account;
    return false;
  }
  return true;
}

// The type library is registered before any script line runs; the flush puts out the last lines
// before the exit code goes back.
int RunFakeClient(std::istream& Script) {
  RegisterTarnhub_TLB();
  TClient client;
  const int rc = client.Run(Script);
  std::fflush(stdout);
  return rc;
}
