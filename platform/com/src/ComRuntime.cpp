#include "com/ComRuntime.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QXmlStreamReader>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "ComCallPool.h"
#include "ComCaller.h"
#include "com/ComBus.h"
#include "com/ComGenerated.h"
#include "com/OleVariant.h"
#include "win/KnownFolders.h"
#include "win/WinStrings.h"

namespace {

const QString kObjectRoot = QStringLiteral("/com/quorlin/Dusklane");
const QString kActivePath = QStringLiteral("/com/quorlin/Dusklane/ActiveObject");
const QString kObjectsPrefix = QStringLiteral("/com/quorlin/Dusklane/Objects/");
const QString kHResultError = QStringLiteral("com.quorlin.Dusklane.HResult.E");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
constexpr qsizetype kMaxArray = 64 * 1024 * 1024;

// ---------------------------------------------------------------------------
// Described interfaces.

struct DescriptionRegistry {
  QMutex lock;
  std::list<ComLibraryDesc> libraries;
  std::list<ComInterfaceInfo> infos;
  QHash<GUID, const ComInterfaceInfo*> byIid;
  QHash<QString, const ComInterfaceInfo*> byName;
};

DescriptionRegistry& Descriptions() {
  static DescriptionRegistry registry;
  return registry;
}

// ---------------------------------------------------------------------------
// Errors.

HRESULT FailWith(HRESULT Code, const QString& Description, bool Transport) {
  TErrorInfo info;
  info.Description = Description;
  info.Transport = Transport;
  SetErrorInfo(info);
  return Code;
}

HRESULT TransportFailure(HRESULT Code) { return FailWith(Code, OleSysErrorMessage(Code), true); }

HRESULT CodeOfDBusError(const QString& Name) {
  static const QHash<QString, HRESULT> codes = {
      {QStringLiteral("org.freedesktop.DBus.Error.NoReply"), RPC_E_DISCONNECTED},
      {QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), RPC_E_DISCONNECTED},
      {QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), RPC_E_DISCONNECTED},
      {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), RPC_E_SERVER_UNAVAILABLE},
      {QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"), RPC_E_SERVER_UNAVAILABLE},
      {QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), E_NOINTERFACE},
      {QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), E_NOINTERFACE},
      {QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), E_NOINTERFACE},
      {QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"), E_NOINTERFACE},
      {QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), E_ACCESSDENIED},
  };
  return codes.value(Name, E_FAIL);
}

// The result of a reply that is an error: an HRESULT the object raised, or a
// transport failure with its fixed code.
HRESULT FailureOfReply(const QDBusMessage& Reply) {
  const QString name = Reply.errorName();
  if (name.startsWith(kHResultError) && name.size() == kHResultError.size() + 8) {
    bool ok = false;
    const uint code = name.mid(kHResultError.size()).toUInt(&ok, 16);
    if (ok && static_cast<HRESULT>(code) < 0) return FailWith(static_cast<HRESULT>(code), Reply.errorMessage(), false);
  }
  return TransportFailure(CodeOfDBusError(name));
}

QString HResultErrorName(HRESULT Code) {
  return kHResultError + QStringLiteral("%1").arg(static_cast<uint>(Code), 8, 16, QLatin1Char('0')).toUpper();
}

// ---------------------------------------------------------------------------
// VARIANT on the wire.

HRESULT EncodeVariant(const QVariant& Value, QDBusVariant& Out, QString& Error) {
  const std::uint16_t code = VarType(Value);
  switch (code) {
    case varEmpty:
    case varNull: Out = QDBusVariant(QVariant(QByteArray())); return S_OK;
    case varArray | varByte: {
      const QByteArray bytes = Value.toByteArray();
      if (bytes.size() > kMaxArray) {
        Error = OleSysErrorMessage(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
      }
      Out = QDBusVariant(QVariant(bytes));
      return S_OK;
    }
    case varInteger: Out = QDBusVariant(QVariant(Value.toInt())); return S_OK;
    case varOleStr: Out = QDBusVariant(QVariant(Value.toString())); return S_OK;
    case varUString: Out = QDBusVariant(QVariant(Value.value<UnicodeString>().Text)); return S_OK;
    case varString: {
      const QByteArray bytes = Value.value<AnsiString>().Bytes;
      Out = QDBusVariant(QVariant(QString::fromStdU16String(AnsiToUtf16(std::string_view(bytes.constData(), bytes.size())))));
      return S_OK;
    }
    case varDate: Out = QDBusVariant(QVariant(Value.value<OleDate>().Value)); return S_OK;
    case varBoolean: Out = QDBusVariant(QVariant(Value.toBool())); return S_OK;
    default:
      Error = QStringLiteral("Variant '%1' format not supported.").arg(VarTypeName(code));
      return E_INVALIDARG;
  }
}

bool DecodeVariant(const QVariant& Wire, QVariant& Out) {
  if (Wire.typeId() != qMetaTypeId<QDBusVariant>()) return false;
  const QVariant v = Wire.value<QDBusVariant>().variant();
  switch (v.typeId()) {
    case QMetaType::QByteArray: {
      const QByteArray bytes = v.toByteArray();
      Out = bytes.isEmpty() ? VarNull() : QVariant(bytes);
      return true;
    }
    case QMetaType::Int: Out = QVariant(v.toInt()); return true;
    case QMetaType::QString: Out = QVariant(v.toString()); return true;
    case QMetaType::Double: Out = VarFromDate(v.toDouble()); return true;
    case QMetaType::Bool: Out = QVariant(v.toBool()); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Apartments.

thread_local bool tApartmentThreaded = false;
thread_local LONG tCallerUid = -1;
thread_local QString tCallerName;

struct Apartments {
  QMutex lock;
  QHash<QThread*, QPointer<QObject>> contexts;  // the object calls are posted to
};

Apartments& ApartmentList() {
  static Apartments list;
  return list;
}

QPointer<QObject> ApartmentContext(QThread* Thread) {
  QMutexLocker locker(&ApartmentList().lock);
  return ApartmentList().contexts.value(Thread);
}

}  // namespace

// ---------------------------------------------------------------------------
// Exported objects.

class ComExportTable {
 public:
  struct Entry {
    IUnknown* Identity = nullptr;
    ComObjectBase* Base = nullptr;
    ComUnknownPtr Strong;  // objects without ComObjectBase stay alive while exported
    QSet<QString> Peers;
    bool Open = false;     // the running object: anyone may call
    QThread* Apartment = nullptr;
  };

  static ComExportTable& Instance() {
    static ComExportTable table;
    return table;
  }

  // The path of Unk for Peer, exporting it on first hand-out.
  QString Export(IUnknown* Unk, const QString& Peer) {
    ComUnknownPtr identity;
    if (FAILED(Unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return QString();
    QMutexLocker locker(&FLock);
    QString path = FPathOf.value(identity.Get());
    if (path.isEmpty()) {
      path = kObjectsPrefix + QString::number(++FCounter);
      Put(path, MakeEntry(identity.Get()));
      FPathOf.insert(identity.Get(), path);
    }
    FEntries[path].Peers.insert(Peer);
    return path;
  }

  void ExportActive(IUnknown* Unk) {
    ComUnknownPtr identity;
    if (FAILED(Unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return;
    QMutexLocker locker(&FLock);
    Entry entry = MakeEntry(identity.Get());
    entry.Open = true;
    Put(kActivePath, entry);
  }

  void RemovePath(const QString& Path) {
    QMutexLocker locker(&FLock);
    if (const auto it = FEntries.find(Path); it != FEntries.end()) EraseAt(it);
  }

  void Remove(IUnknown* Identity) {
    ComUnknownPtr keep;  // released outside the lock
    QMutexLocker locker(&FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      if (it->Identity == Identity) {
        keep = it->Strong;
        it = EraseAt(it);
      } else {
        ++it;
      }
    }
    FPathOf.remove(Identity);
  }

  void Forget(ComObjectBase* Base) {
    QMutexLocker locker(&FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      if (it->Base == Base) {
        FPathOf.remove(it->Identity);
        it = EraseAt(it);
      } else {
        ++it;
      }
    }
  }

  // The entry of Path with a reference on its object.
  bool Lookup(const QString& Path, Entry& Found, ComUnknownPtr& Object) {
    QMutexLocker locker(&FLock);
    const auto it = FEntries.constFind(Path);
    if (it == FEntries.constEnd()) return false;
    Found = *it;
    Object = it->Identity;
    return true;
  }

  // The names of the nodes right below Path that lead to objects Caller may
  // call (the running object, and the objects passed to it), in order.
  QStringList ChildrenOf(const QString& Path, const QString& Caller) {
    const QString prefix = Path + QLatin1Char('/');
    QStringList children;
    QMutexLocker locker(&FLock);
    for (auto it = FEntries.constBegin(); it != FEntries.constEnd(); ++it) {
      if (!it.key().startsWith(prefix) || !(it->Open || it->Peers.contains(Caller))) continue;
      const QString child = it.key().mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
      if (!children.contains(child)) children << child;
    }
    locker.unlock();
    std::sort(children.begin(), children.end());
    return children;
  }

  // Whether an object of Apartment's is exported: a call may then come in
  // for it while the apartment's thread waits for an answer.
  bool HasObjectsOf(QThread* Apartment) {
    QMutexLocker locker(&FLock);
    return FApartmentObjects.value(Apartment) > 0;
  }

  QString PathOf(IUnknown* Unk) {
    ComUnknownPtr identity;
    if (!Unk || FAILED(Unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return QString();
    QMutexLocker locker(&FLock);
    return FPathOf.value(identity.Get());
  }

 private:
  // Both with the lock held.
  void Put(const QString& Path, const Entry& New) {
    if (const auto it = FEntries.find(Path); it != FEntries.end()) EraseAt(it);
    if (New.Apartment) ++FApartmentObjects[New.Apartment];
    FEntries.insert(Path, New);
  }
  QHash<QString, Entry>::iterator EraseAt(QHash<QString, Entry>::iterator At) {
    if (At->Apartment && --FApartmentObjects[At->Apartment] == 0) FApartmentObjects.remove(At->Apartment);
    return FEntries.erase(At);
  }

  Entry MakeEntry(IUnknown* Identity) {
    Entry entry;
    entry.Identity = Identity;
    entry.Base = dynamic_cast<ComObjectBase*>(Identity);
    if (entry.Base) {
      entry.Base->FExported = true;
      entry.Apartment = entry.Base->FApartment;
    } else {
      entry.Strong = Identity;
      entry.Apartment = tApartmentThreaded ? QThread::currentThread() : nullptr;
    }
    return entry;
  }

  QMutex FLock;
  QHash<QString, Entry> FEntries;
  QHash<IUnknown*, QString> FPathOf;
  QHash<QThread*, int> FApartmentObjects;  // exported entries per apartment
  quint64 FCounter = 0;
};

ComObjectBase::ComObjectBase() : FApartment(tApartmentThreaded ? QThread::currentThread() : nullptr) {}

ComObjectBase::~ComObjectBase() { ComWithdraw(); }

void ComObjectBase::ComWithdraw() {
  if (FExported.exchange(false)) ComExportTable::Instance().Forget(this);
}

namespace {

// ---------------------------------------------------------------------------
// The connection and the dispatcher of incoming calls.

class ComDispatcher;

// A received call. Its message (with the whole body) is read on QtDBus's own
// thread, and let go there with the answer, which that thread writes
// whichever thread sends it (see Finish).
// (QDBusMessage copies where it is moved: the call has one owner, and its
// answer is kept beside it.)
struct PendingCall {
  QDBusMessage Message;
  QDBusMessage Answer;
  QDBusConnection Connection;
  QObject* Sender = nullptr;  // the dispatcher, on QtDBus's own thread
};
using CallPtr = std::shared_ptr<PendingCall>;

// Takes every incoming call on QtDBus's own thread, which reads them all:
// nothing here may wait or run code of the objects. A call to an object
// without an apartment goes from there to a thread of the call pool, where
// its access is checked, its arguments unpacked and the method run; a call
// to an apartment's object is checked and unpacked on the dispatcher thread
// (Arrivals), then run in the apartment. Callers whose credentials are not
// known yet wait for them on the dispatcher thread.
class ComDispatcher : public QDBusVirtualObject {
 public:
  explicit ComDispatcher(QObject* Arrivals) : FArrivals(Arrivals) {}

  QString introspect(const QString&) const override { return QString(); }

  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    if (Message.type() != QDBusMessage::MethodCallMessage) return false;
    // The thread the answers are sent from.
    SenderThread().Bind();
    Message.setDelayedReply(true);
    auto call = std::make_shared<PendingCall>(PendingCall{Message, QDBusMessage(), Connection, this});
    // A caller whose credentials are known, with none of its calls still
    // waiting for them, is dispatched at once; the others keep their order
    // behind those calls.
    ComCaller who;
    {
      QMutexLocker locker(&FCallersLock);
      CallerState& state = FCallers[Message.service()];
      if (!state.Known || state.Queued) {
        ++state.Queued;
        locker.unlock();
        QMetaObject::invokeMethod(
            FArrivals, [this, call = std::move(call)]() mutable { Arrived(std::move(call)); }, Qt::QueuedConnection);
        return true;
      }
      who = state.Who;
    }
    Route(std::move(call), who);
    return true;
  }

  // Sends Answer (unless it is null) from QtDBus's own thread, where the
  // call's message is then let go. (A message sent from another thread goes
  // there anyway; handed over at once, it takes one hop.)
  static void Finish(CallPtr&& Call) {
    QObject* sender = Call->Sender;
    auto send = [Call = std::move(Call)]() mutable {
      SenderThread().Restore();
      if (Call->Answer.type() != QDBusMessage::InvalidMessage) Call->Connection.send(Call->Answer);
      Call.reset();
    };
    if (QThread::currentThread() == sender->thread()) {
      send();
      return;
    }
    // A pool thread waits for its next call right after this: the sending
    // thread may take over its processor.
    if (Pool().RunsAlone()) SenderThread().MoveHere();
    QMetaObject::invokeMethod(sender, std::move(send), Qt::QueuedConnection);
  }

  // QtDBus's own thread (the dispatcher's), as a thread the pool threads
  // hand answers to.
  static ComWakeTarget& SenderThread() {
    static ComWakeTarget target;
    return target;
  }

 private:
  struct CallerState {
    ComCaller Who;
    bool Known = false;
    int Queued = 0;  // calls on their way through the dispatcher thread
  };

  // On the dispatcher thread. The caller's credentials are asked of the
  // daemon once per unique name, without blocking this thread (the bus
  // thread may be waiting on it).
  void Arrived(CallPtr Call) {
    const QString caller = Call->Message.service();
    ComCaller who;
    {
      QMutexLocker locker(&FCallersLock);
      CallerState& state = FCallers[caller];
      if (state.Known) {
        --state.Queued;
        who = state.Who;
      }
    }
    if (who.uid >= 0) {
      Route(std::move(Call), who);
      return;
    }
    auto& queue = FWaiting[caller];
    queue.push_back(std::move(Call));
    if (queue.size() > 1) return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    ask << caller;
    auto* watcher = new QDBusPendingCallWatcher(queue.front()->Connection.asyncCall(ask, INT_MAX), FArrivals);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FArrivals, [this, caller, watcher] {
      watcher->deleteLater();
      const QDBusMessage reply = watcher->reply();
      ComCaller who;
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        who = ComCallerFromCredentials(qdbus_cast<QVariantMap>(reply.arguments().first()));
      std::deque<CallPtr> calls = std::move(FWaiting[caller]);
      FWaiting.remove(caller);
      {
        // Calls that came in meanwhile are still queued behind these ones.
        QMutexLocker locker(&FCallersLock);
        CallerState& state = FCallers[caller];
        state.Queued -= static_cast<int>(calls.size());
        if (who.uid >= 0) {
          state.Who = who;
          state.Known = true;
        } else if (!state.Queued) {
          FCallers.remove(caller);
        }
      }
      for (auto& c : calls) Route(std::move(c), who);
    });
  }

  static void SendError(CallPtr&& Call, const QString& Name, const QString& Text) {
    Call->Answer = Call->Message.createErrorReply(Name, Text);
    Finish(std::move(Call));
  }

  static void SendHResult(CallPtr&& Call, HRESULT Code, const QString& Text) {
    SendError(std::move(Call), HResultErrorName(Code), Text);
  }

  // Hands a call on. A call to an object without an apartment goes to a
  // thread of the pool, which checks and runs it. One to an apartment's
  // object is checked on the dispatcher thread first: a refused caller
  // never waits for the apartment, nor holds it up.
  void Route(CallPtr&& Call, const ComCaller& Caller) {
    ComExportTable::Entry entry;
    ComUnknownPtr object;
    if (!ComExportTable::Instance().Lookup(Call->Message.path(), entry, object)) {
      if (Call->Message.interface() == kIntrospectable && Call->Message.member() == QLatin1String("Introspect")) {
        Pool().Start([Call = std::move(Call), Caller]() mutable { IntrospectNode(std::move(Call), Caller); });
        return;
      }
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("No such object"));
      return;
    }
    const bool apartment = entry.Apartment != nullptr;
    auto dispatch = [Call = std::move(Call), Caller, entry = std::move(entry), object = std::move(object)]() mutable {
      Dispatch(std::move(Call), Caller, entry, object);
    };
    if (!apartment)
      Pool().Start(std::move(dispatch));
    else if (QThread::currentThread() == FArrivals->thread())
      dispatch();
    else
      QMetaObject::invokeMethod(FArrivals, std::move(dispatch), Qt::QueuedConnection);
  }

  // On the call's pool thread, or on the dispatcher thread for an
  // apartment's object, whose method then runs in its apartment.
  static void Dispatch(CallPtr&& Call, const ComCaller& Caller, const ComExportTable::Entry& entry,
                       const ComUnknownPtr& object) {
    const QDBusMessage& msg = Call->Message;
    // A passed object answers only those it was passed to; every object
    // answers only callers the access check lets through.
    if ((!entry.Open && !entry.Peers.contains(msg.service())) || !ComAccessAllowed(Caller)) {
      SendHResult(std::move(Call), E_ACCESSDENIED, OleSysErrorMessage(E_ACCESSDENIED));
      return;
    }
    if (msg.interface() == kIntrospectable && msg.member() == QLatin1String("Introspect")) {
      Call->Answer = msg.createReply(Introspection(object.Get()));
      Finish(std::move(Call));
      return;
    }
    const ComInterfaceInfo* info = ComFindInterfaceInfo(msg.interface());
    ComUnknownPtr probe;
    if (!info || FAILED(object->QueryInterface(info->Desc->Iid, reinterpret_cast<void**>(&probe)))) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), QStringLiteral("No such interface"));
      return;
    }
    int method = -1;
    for (int i = 0; i < info->Desc->Methods.size(); ++i)
      if (info->Desc->Methods[i].Name == msg.member()) method = i;
    if (method < 0) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method"));
      return;
    }
    const ComMethodDesc& desc = info->Desc->Methods[method];
    if (msg.signature() != desc.InSignature) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"), QStringLiteral("Wrong arguments"));
      return;
    }
    QVariantList args;
    if (!Unmarshal(desc, msg.arguments(), msg.service(), Call->Connection, args)) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                QStringLiteral("Wrong arguments"));
      return;
    }
    if (!entry.Apartment) {
      Run(std::move(Call), info, method, std::move(args), object, Caller);
      return;
    }
    QPointer<QObject> context = ApartmentContext(entry.Apartment);
    if (!context) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                QStringLiteral("No such object"));
      return;
    }
    auto run = [Call = std::move(Call), info, method, args = std::move(args), object, Caller]() mutable {
      Run(std::move(Call), info, method, std::move(args), object, Caller);
    };
    QMetaObject::invokeMethod(context.data(), std::move(run), Qt::QueuedConnection);
  }

  // Introspection of a path between the root and the objects, on a pool
  // thread: its children that lead to objects the caller may call, so that
  // the tree can be walked. A path that leads to none of them is no object
  // for this caller; a refused caller is refused here too.
  static void IntrospectNode(CallPtr&& Call, const ComCaller& Caller) {
    const QDBusMessage& msg = Call->Message;
    const QStringList children = ComExportTable::Instance().ChildrenOf(msg.path(), msg.service());
    if (msg.path() != kObjectRoot && children.isEmpty()) {
      SendError(std::move(Call), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("No such object"));
      return;
    }
    if (!ComAccessAllowed(Caller)) {
      SendHResult(std::move(Call), E_ACCESSDENIED, OleSysErrorMessage(E_ACCESSDENIED));
      return;
    }
    Call->Answer = msg.createReply(ComIntrospectionXml({}, children));
    Finish(std::move(Call));
  }

  static ComCallPool& Pool() {
    static auto* pool = new ComCallPool;  // grows with the calls that run at once
    return *pool;
  }

  static QString Introspection(IUnknown* Object) {
    QList<const ComInterfaceDesc*> implemented;
    DescriptionRegistry& r = Descriptions();
    QList<const ComInterfaceInfo*> infos;
    {
      QMutexLocker locker(&r.lock);
      for (const auto& info : r.infos) infos << &info;
    }
    for (const ComInterfaceInfo* info : infos) {
      ComUnknownPtr probe;
      if (SUCCEEDED(Object->QueryInterface(info->Desc->Iid, reinterpret_cast<void**>(&probe))))
        implemented << info->Desc;
    }
    return ComIntrospectionXml(implemented);
  }

  static bool Unmarshal(const ComMethodDesc& Desc, const QVariantList& Wire, const QString& Caller,
                        const QDBusConnection& Connection, QVariantList& Args);
  static void Run(CallPtr Call, const ComInterfaceInfo* Info, int Method, QVariantList Args,
                  const ComUnknownPtr& Object, const ComCaller& Caller);

  QObject* const FArrivals;  // on the dispatcher thread
  QMutex FCallersLock;
  QHash<QString, CallerState> FCallers;
  QHash<QString, std::deque<CallPtr>> FWaiting;  // on the dispatcher thread
};

class ComConnectionManager {
 public:
  static ComConnectionManager& Instance() {
    static ComConnectionManager manager;
    return manager;
  }

  // The process's connection, opened on first use and again after a loss.
  bool Get(QDBusConnection& Connection) {
    QMutexLocker locker(&FLock);
    if (FConnection && FConnection->isConnected()) {
      Connection = *FConnection;
      return true;
    }
    if (FConnection) {
      QDBusConnection::disconnectFromBus(FConnection->name());
      FConnection.reset();
    }
    const QString address = ComBusAddress();
    if (address.isEmpty()) return false;
    EnsureDispatcher();
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("dusklane-com-%1").arg(++FSerial));
    if (!c.isConnected()) {
      QDBusConnection::disconnectFromBus(c.name());
      return false;
    }
    // The dispatcher lives on QtDBus's own thread, which every connection
    // shares, and takes the calls there without a hop. It is registered
    // from there, where the object lives.
    if (FDispatcher->thread() == QThread::currentThread()) {
      QDBusConnectionInterface* bus = c.interface();
      FDispatcher->moveToThread(bus ? bus->thread() : FThread);
    }
    QMetaObject::invokeMethod(
        FDispatcher, [&c, this] { c.registerVirtualObject(kObjectRoot, FDispatcher, QDBusConnection::SubPath); },
        Qt::BlockingQueuedConnection);
    FConnection = std::make_unique<QDBusConnection>(c);
    Connection = c;
    return true;
  }

  // The dispatcher's thread, where watches run; null before the first
  // connection.
  QThread* Thread() {
    QMutexLocker locker(&FLock);
    return FThread;
  }

 private:
  void EnsureDispatcher() {
    if (FDispatcher) return;
    qDBusRegisterMetaType<QDBusVariant>();
    FThread = new QThread;
    FThread->setObjectName(QStringLiteral("COM dispatcher"));
    FThread->start();
    FArrivals = new QObject;
    FArrivals->moveToThread(FThread);
    FDispatcher = new ComDispatcher(FArrivals);
  }

  QMutex FLock;
  std::unique_ptr<QDBusConnection> FConnection;
  int FSerial = 0;
  QThread* FThread = nullptr;
  QObject* FArrivals = nullptr;
  ComDispatcher* FDispatcher = nullptr;
};

bool Connect(QDBusConnection& Connection) { return ComConnectionManager::Instance().Get(Connection); }

// Sends a call and waits for its reply on the calling thread, whatever that
// thread is. Not QDBusConnection::call: that stores every reply in the
// connection's last error, a member of the one connection that all threads
// share, written without a lock; replies that are errors (their name and text
// on the heap) arriving on two threads at once freed the same text twice and
// corrupted the heap. A pending call belongs to its caller alone.
QDBusMessage WaitForReply(const QDBusConnection& Connection, const QDBusMessage& Message, int Timeout) {
  QDBusPendingCall pending = Connection.asyncCall(Message, Timeout);
  pending.waitForFinished();
  return pending.reply();
}

// Sends a call and waits for its reply: in a local event loop on an
// apartment-threaded thread that has exported objects (calls to them may
// come in meanwhile, the answer waiting on them), plainly elsewhere. Never
// times out.
QDBusMessage CallAndWait(const QDBusConnection& Connection, const QDBusMessage& Message) {
  if (!tApartmentThreaded || !ComExportTable::Instance().HasObjectsOf(QThread::currentThread()))
    return WaitForReply(Connection, Message, INT_MAX);
  QDBusPendingCall pending = Connection.asyncCall(Message, INT_MAX);
  if (!pending.isFinished()) {
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // A call made by the handler of a posted event (a queued slot, an
    // incoming call): the events posted with that one, behind it, are not
    // handed to a nested loop until something new is posted. An incoming
    // call among them, which the peer may wait for before it answers, would
    // then hold the answer up for good. Woken, the loop hands them on.
    if (QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher()) dispatcher->wakeUp();
    if (!pending.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return pending.reply();
}

// An interface pointer that arrived from Owner at Path: the local object when
// the path is our own, else a new proxy of this thread.
ComUnknownPtr Import(const QString& Owner, const QString& Path, const QDBusConnection& Connection) {
  if (Path == QLatin1String("/")) return nullptr;
  if (Owner == Connection.baseService()) {
    ComExportTable::Entry entry;
    ComUnknownPtr local;
    if (ComExportTable::Instance().Lookup(Path, entry, local)) return local;
    return nullptr;
  }
  auto* core = new ComProxyCore(Owner, Path);
  return core->Identity();
}

// An interface pointer that leaves for Peer: its object path there.
HRESULT Export(const ComUnknownPtr& Unk, const QString& Peer, QDBusObjectPath& Path, QString& Error) {
  if (!Unk) {
    Path = QDBusObjectPath(QStringLiteral("/"));
    return S_OK;
  }
  if (dynamic_cast<ComProxyPart*>(Unk.Get())) {
    Error = QStringLiteral("A proxy cannot be passed on to another process.");
    return E_INVALIDARG;
  }
  const QString path = ComExportTable::Instance().Export(Unk.Get(), Peer);
  if (path.isEmpty()) {
    Error = OleSysErrorMessage(E_NOINTERFACE);
    return E_NOINTERFACE;
  }
  Path = QDBusObjectPath(path);
  return S_OK;
}

// One argument to the wire; S_OK or the failure with its text.
HRESULT ToWire(const ComParamDesc& Param, const QVariant& Value, const QString& Peer, QVariant& Wire, QString& Error) {
  switch (Param.Type) {
    case 'i': Wire = QVariant(Value.toInt()); return S_OK;
    case 's': Wire = QVariant(Value.toString()); return S_OK;
    case 'd': Wire = QVariant(ComArgDate(Value)); return S_OK;
    case 'b': Wire = QVariant(Value.toBool()); return S_OK;
    case 'v': {
      QDBusVariant v;
      const HRESULT hr = EncodeVariant(Value, v, Error);
      if (SUCCEEDED(hr)) Wire = QVariant::fromValue(v);
      return hr;
    }
    default: {
      QDBusObjectPath path;
      const HRESULT hr = Export(VarToUnknown(Value), Peer, path, Error);
      if (SUCCEEDED(hr)) Wire = QVariant::fromValue(path);
      return hr;
    }
  }
}

bool FromWire(const ComParamDesc& Param, const QVariant& Wire, const QString& Owner, const QDBusConnection& Connection,
              QVariant& Value) {
  switch (Param.Type) {
    case 'i':
      if (Wire.typeId() != QMetaType::Int) return false;
      Value = Wire;
      return true;
    case 's':
      if (Wire.typeId() != QMetaType::QString) return false;
      Value = Wire;
      return true;
    case 'd':
      if (Wire.typeId() != QMetaType::Double) return false;
      Value = Wire;
      return true;
    case 'b':
      if (Wire.typeId() != QMetaType::Bool) return false;
      Value = Wire;
      return true;
    case 'v': return DecodeVariant(Wire, Value);
    default:
      if (Wire.typeId() != qMetaTypeId<QDBusObjectPath>()) return false;
      Value = QVariant::fromValue(Import(Owner, Wire.value<QDBusObjectPath>().path(), Connection));
      return true;
  }
}

bool ComDispatcher::Unmarshal(const ComMethodDesc& Desc, const QVariantList& Wire, const QString& Caller,
                              const QDBusConnection& connection, QVariantList& Args) {
  Args.clear();
  int next = 0;
  for (const auto& p : Desc.Params) {
    QVariant value;
    if (p.IsIn()) {
      if (next >= Wire.size() || !FromWire(p, Wire[next++], Caller, connection, value)) return false;
    }
    Args << value;
  }
  return next == Wire.size();
}

void ComDispatcher::Run(CallPtr Call, const ComInterfaceInfo* Info, int Method, QVariantList Args,
                        const ComUnknownPtr& Object, const ComCaller& Caller) {
  const LONG outerUid = std::exchange(tCallerUid, Caller.uid);
  ComCallerScope scope(&Caller);
  const QString outerName = std::exchange(tCallerName, Call->Message.service());
  ClearErrorInfo();
  HRESULT hr;
  try {
    hr = Info->Invoke(Object.Get(), Method, Args);
  } catch (...) {
    if (auto* handler = dynamic_cast<ComSafeCallHandler*>(Object.Get()))
      hr = handler->SafeCallException(std::current_exception());
    else
      hr = HandleSafeCallException(std::current_exception());
  }
  tCallerUid = outerUid;
  tCallerName = outerName;
  // A call sent without waiting for its answer gets none.
  if (!Call->Message.isReplyRequired()) {
    Args.clear();
    Finish(std::move(Call));
    return;
  }
  QString text;
  QList<QVariant> out;
  if (SUCCEEDED(hr)) {
    const ComMethodDesc& desc = Info->Desc->Methods[Method];
    for (int i = 0; i < desc.Params.size() && SUCCEEDED(hr); ++i) {
      if (!desc.Params[i].IsOut()) continue;
      QVariant wire;
      hr = ToWire(desc.Params[i], Args[i], Call->Message.service(), wire, text);
      out << wire;
    }
    if (SUCCEEDED(hr)) {
      ClearErrorInfo();
      Args.clear();
      Call->Answer = Call->Message.createReply(out);
      out.clear();
      Finish(std::move(Call));
      return;
    }
  } else {
    TErrorInfo info;
    if (GetErrorInfo(info) == S_OK) text = info.Description;
    if (text.isEmpty()) text = OleSysErrorMessage(hr);
  }
  Args.clear();
  out.clear();
  SendHResult(std::move(Call), hr, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Proxies.

namespace {

class ComProxyIdentity final : public IUnknown, public ComProxyPart {
 public:
  explicit ComProxyIdentity(ComProxyCore* Core) : ComProxyPart(Core) {}
  IUnknown* Interface() override { return this; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CoreQueryInterface(riid, ppv); }
  ULONG AddRef() override { return CoreAddRef(); }
  ULONG Release() override { return CoreRelease(); }
};

}  // namespace

ComProxyCore::ComProxyCore(const QString& Peer, const QString& Path) : Peer(Peer), Path(Path) {
  FOwned.push_back(std::make_unique<ComProxyIdentity>(this));
  FIdentity = FOwned.back().get();
}

ComProxyCore::~ComProxyCore() = default;

IUnknown* ComProxyCore::Identity() { return FIdentity->Interface(); }

ULONG ComProxyCore::AddRef() { return static_cast<ULONG>(FRefCount.fetchAndAddOrdered(1) + 1); }

ULONG ComProxyCore::Release() {
  const int count = FRefCount.fetchAndAddOrdered(-1) - 1;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

void ComProxyCore::CopyInterfacesFrom(ComProxyCore& Other) {
  QSet<QString> interfaces;
  bool loaded;
  {
    QMutexLocker locker(&Other.FLock);
    interfaces = Other.FInterfaces;
    loaded = Other.FInterfacesLoaded;
  }
  QMutexLocker locker(&FLock);
  FInterfaces = interfaces;
  FInterfacesLoaded = loaded;
}

HRESULT ComProxyCore::LoadInterfaces() {
  {
    QMutexLocker locker(&FLock);
    if (FInterfacesLoaded) return S_OK;
  }
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return TransportFailure(RPC_E_SERVER_UNAVAILABLE);
  const QDBusMessage reply = CallAndWait(
      connection, QDBusMessage::createMethodCall(Peer, Path, kIntrospectable, QStringLiteral("Introspect")));
  if (reply.type() != QDBusMessage::ReplyMessage) return FailureOfReply(reply);
  QSet<QString> interfaces;
  QXmlStreamReader xml(reply.arguments().value(0).toString());
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("node")) continue;
    if (xml.name() == QLatin1String("interface")) interfaces.insert(xml.attributes().value(QLatin1String("name")).toString());
    xml.skipCurrentElement();
  }
  QMutexLocker locker(&FLock);
  FInterfaces = interfaces;
  FInterfacesLoaded = true;
  return S_OK;
}

HRESULT ComProxyCore::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = Identity();
    AddRef();
    return S_OK;
  }
  const ComInterfaceInfo* info = ComFindInterfaceInfo(riid);
  if (!info) return E_NOINTERFACE;
  const HRESULT hr = LoadInterfaces();
  if (FAILED(hr)) return hr;
  QMutexLocker locker(&FLock);
  if (!FInterfaces.contains(info->Desc->DBusName)) return E_NOINTERFACE;
  ComProxyPart* part = FParts.value(riid);
  if (!part) {
    FOwned.emplace_back(info->MakeProxy(this));
    part = FOwned.back().get();
    FParts.insert(riid, part);
  }
  *ppv = part->Interface();
  AddRef();
  return S_OK;
}

HRESULT ComProxyCore::Call(const ComInterfaceInfo* Info, int Method, QVariantList& Args) {
  ClearErrorInfo();
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return TransportFailure(RPC_E_SERVER_UNAVAILABLE);
  const ComMethodDesc& desc = Info->Desc->Methods[Method];
  QDBusMessage message = QDBusMessage::createMethodCall(Peer, Path, Info->Desc->DBusName, desc.Name);
  QList<QVariant> wire;
  for (int i = 0; i < desc.Params.size(); ++i) {
    if (!desc.Params[i].IsIn()) continue;
    QVariant value;
    QString error;
    const HRESULT hr = ToWire(desc.Params[i], Args.value(i), Peer, value, error);
    if (FAILED(hr)) return FailWith(hr, error, false);
    wire << value;
  }
  message.setArguments(wire);
  if (desc.NoReply) {
    // Sent flagged no-reply-expected, without waiting; it still arrives after
    // the calls sent before it.
    message.setAutoStartService(false);
    return connection.send(message) ? S_OK : TransportFailure(RPC_E_DISCONNECTED);
  }
  const QDBusMessage reply = CallAndWait(connection, message);
  if (reply.type() != QDBusMessage::ReplyMessage) return FailureOfReply(reply);
  const QVariantList out = reply.arguments();
  int next = 0;
  for (int i = 0; i < desc.Params.size(); ++i) {
    if (!desc.Params[i].IsOut()) continue;
    QVariant value;
    if (next >= out.size() || !FromWire(desc.Params[i], out[next++], Peer, connection, value))
      return TransportFailure(E_FAIL);
    if (i < Args.size()) Args[i] = value;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Registration of described interfaces.

std::vector<const ComInterfaceInfo*> ComRegisterDescription(const unsigned char* Xml, std::size_t Length,
                                                            std::initializer_list<ComGeneratedInterface> Code) {
  qRegisterMetaType<ComUnknownPtr>();
  DescriptionRegistry& r = Descriptions();
  QMutexLocker locker(&r.lock);
  ComLibraryDesc library;
  QString error;
  if (!ParseComIdl(QByteArray(reinterpret_cast<const char*>(Xml), static_cast<qsizetype>(Length)), library, &error))
    qFatal("A built-in interface description does not parse: %s", qPrintable(error));
  r.libraries.push_back(std::move(library));
  const ComLibraryDesc& lib = r.libraries.back();
  std::vector<const ComInterfaceInfo*> result;
  for (const auto& generated : Code) {
    const ComInterfaceDesc* desc = nullptr;
    for (const auto& i : lib.Interfaces)
      if (i.Iid == generated.Iid) desc = &i;
    if (!desc) qFatal("Generated code does not match its interface description");
    r.infos.push_back(ComInterfaceInfo{desc, &lib, generated.Invoke, generated.MakeProxy});
    const ComInterfaceInfo* info = &r.infos.back();
    r.byIid.insert(desc->Iid, info);
    r.byName.insert(desc->DBusName, info);
    result.push_back(info);
  }
  return result;
}

const ComInterfaceInfo* ComFindInterfaceInfo(REFIID Iid) {
  DescriptionRegistry& r = Descriptions();
  QMutexLocker locker(&r.lock);
  return r.byIid.value(Iid);
}

const ComInterfaceInfo* ComFindInterfaceInfo(const QString& DBusName) {
  DescriptionRegistry& r = Descriptions();
  QMutexLocker locker(&r.lock);
  return r.byName.value(DBusName);
}

// ---------------------------------------------------------------------------
// The COM library calls.

HRESULT CoInitializeEx(void*, DWORD CoInit) {
  if (CoInit & COINIT_APARTMENTTHREADED) {
    if (!tApartmentThreaded) {
      tApartmentThreaded = true;
      auto* context = new QObject;  // lives as long as its thread
      QObject::connect(QThread::currentThread(), &QThread::finished, context, &QObject::deleteLater);
      QMutexLocker locker(&ApartmentList().lock);
      ApartmentList().contexts.insert(QThread::currentThread(), context);
    }
  }
  return S_OK;
}

HRESULT CoUninitialize() { return S_OK; }

QString ActiveObjectBusName(REFCLSID Clsid) {
  QString hex = GuidToString(Clsid);
  hex = hex.mid(1, hex.size() - 2).replace(QLatin1Char('-'), QLatin1Char('_'));
  return QStringLiteral("com.quorlin.Dusklane.CLSID_") + hex;
}

namespace {

// What this process registered, by the cookie it handed out (from 1).
template <typename T>
class CookieTable {
 public:
  DWORD Add(T Item) {
    QMutexLocker locker(&FLock);
    FItems.insert(++FNext, std::move(Item));
    return FNext;
  }
  // The item, gone from the table; a default one for an unknown cookie.
  T Take(DWORD Cookie) {
    QMutexLocker locker(&FLock);
    return FItems.take(Cookie);
  }

 private:
  QMutex FLock;
  QHash<DWORD, T> FItems;
  DWORD FNext = 0;
};

// The bus names of the running objects.
CookieTable<QString>& Actives() {
  static CookieTable<QString> table;
  return table;
}

}  // namespace

HRESULT RegisterActiveObject(IUnknown* Unk, REFCLSID Clsid, DWORD, DWORD* Register) {
  if (!Unk || !Register) return E_INVALIDARG;
  *Register = 0;
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return TransportFailure(RPC_E_SERVER_UNAVAILABLE);
  ComExportTable::Instance().ExportActive(Unk);
  const QString name = ActiveObjectBusName(Clsid);
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
  ask << name << 4u;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
  const QDBusMessage reply = WaitForReply(connection, ask, INT_MAX);
  HRESULT hr = S_OK;
  if (reply.type() != QDBusMessage::ReplyMessage) hr = FailureOfReply(reply);
  else if (reply.arguments().value(0).toUInt() != 1u) hr = CO_E_OBJISREG;  // not the primary owner
  if (FAILED(hr)) {
    ComExportTable::Instance().RemovePath(kActivePath);
    return hr == CO_E_OBJISREG ? FailWith(hr, OleSysErrorMessage(hr), false) : hr;
  }
  *Register = Actives().Add(name);
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD Register, void*) {
  const QString name = Actives().Take(Register);
  if (name.isEmpty()) return E_INVALIDARG;
  ComExportTable::Instance().RemovePath(kActivePath);
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return S_OK;
  QDBusMessage release = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
  release << name;
  WaitForReply(connection, release, INT_MAX);
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID Clsid, void*, IUnknown** Unk) {
  if (!Unk) return E_POINTER;
  *Unk = nullptr;
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return TransportFailure(RPC_E_SERVER_UNAVAILABLE);
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  ask << ActiveObjectBusName(Clsid);
  const QDBusMessage reply = CallAndWait(connection, ask);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
      return FailWith(MK_E_UNAVAILABLE, OleSysErrorMessage(MK_E_UNAVAILABLE), true);
    return FailureOfReply(reply);
  }
  const QString owner = reply.arguments().value(0).toString();
  ComUnknownPtr object = Import(owner, kActivePath, connection);
  if (!object) return FailWith(MK_E_UNAVAILABLE, OleSysErrorMessage(MK_E_UNAVAILABLE), true);
  *Unk = object.Detach();
  return S_OK;
}

HRESULT CoDisconnectObject(IUnknown* Unk, DWORD) {
  if (!Unk) return E_INVALIDARG;
  ComUnknownPtr identity;
  if (FAILED(Unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return E_INVALIDARG;
  ComExportTable::Instance().Remove(identity.Get());
  return S_OK;
}

LONG CoGetCallerUid() { return tCallerUid; }

QString CoGetCallerName() { return tCallerName; }

QString ComObjectPath(IUnknown* Unk) { return ComExportTable::Instance().PathOf(Unk); }

QString ComUniqueName() {
  QDBusConnection connection{QString()};
  return Connect(connection) ? connection.baseService() : QString();
}

bool ComFlush() {
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return false;
  // Messages leave one connection in the order they were sent, so the
  // daemon's answer comes after everything queued before the ping.
  const QDBusMessage ping =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  return WaitForReply(connection, ping, 10000).type() == QDBusMessage::ReplyMessage;
}

// ---------------------------------------------------------------------------
// Watches on the processes that serve proxies.

namespace {

struct ServerWatch {
  std::mutex Lock;  // held while Gone runs
  std::function<void()> Gone;
  QDBusServiceWatcher* Watcher = nullptr;  // on the dispatcher thread
};
using WatchPtr = std::shared_ptr<ServerWatch>;

CookieTable<WatchPtr>& Watches() {
  static CookieTable<WatchPtr> table;
  return table;
}

// Runs the watch's Gone, the first time only.
void TellGone(const WatchPtr& Watch) {
  std::lock_guard locker(Watch->Lock);
  if (const std::function<void()> gone = std::exchange(Watch->Gone, nullptr)) gone();
}

}  // namespace

DWORD ComWatchServer(IUnknown* Unk, std::function<void()> Gone) {
  auto* part = dynamic_cast<ComProxyPart*>(Unk);
  if (!part || !Gone) return 0;
  const QString peer = part->ProxyCore()->Peer;
  QDBusConnection connection{QString()};
  if (!Connect(connection)) return 0;
  QThread* thread = ComConnectionManager::Instance().Thread();
  if (!thread || QThread::currentThread() == thread) return 0;
  auto watch = std::make_shared<ServerWatch>();
  watch->Gone = std::move(Gone);
  // The bus daemon tells every change of the peer's owner; its unique name
  // only ever loses its owner, when the process leaves the bus.
  watch->Watcher = new QDBusServiceWatcher(peer, connection, QDBusServiceWatcher::WatchForUnregistration);
  const auto tell = [weak = std::weak_ptr<ServerWatch>(watch)] {
    if (const WatchPtr held = weak.lock()) TellGone(held);
  };
  QObject::connect(watch->Watcher, &QDBusServiceWatcher::serviceUnregistered, watch->Watcher, tell);
  watch->Watcher->moveToThread(thread);
  const DWORD cookie = Watches().Add(watch);
  // The daemon takes the watch's match rule before this question, sent
  // later on the same connection: a peer that left before the rule was in
  // place is told here.
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << peer;
  const QDBusMessage reply = CallAndWait(connection, ask);
  if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
    QMetaObject::invokeMethod(watch->Watcher, tell, Qt::QueuedConnection);
  return cookie;
}

void ComUnwatchServer(DWORD Cookie) {
  const WatchPtr watch = Watches().Take(Cookie);
  if (!watch) return;
  {
    std::lock_guard locker(watch->Lock);
    watch->Gone = nullptr;
  }
  watch->Watcher->deleteLater();
}

// ---------------------------------------------------------------------------
// The global interface table.

namespace {

class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IGlobalInterfaceTable::Iid) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* Unk, REFIID riid, DWORD* Cookie) override {
    if (!Unk || !Cookie) return E_INVALIDARG;
    ComUnknownPtr held;
    const HRESULT hr = Unk->QueryInterface(riid, reinterpret_cast<void**>(&held));
    if (FAILED(hr)) return hr;
    QMutexLocker locker(&FLock);
    *Cookie = ++FNext;
    FEntries.insert(*Cookie, Entry{held, riid});
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD Cookie) override {
    ComUnknownPtr released;
    QMutexLocker locker(&FLock);
    const auto it = FEntries.find(Cookie);
    if (it == FEntries.end()) return E_INVALIDARG;
    released = it->Object;
    FEntries.erase(it);
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD Cookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Entry entry;
    {
      QMutexLocker locker(&FLock);
      const auto it = FEntries.constFind(Cookie);
      if (it == FEntries.constEnd()) return E_INVALIDARG;
      entry = *it;
    }
    // A remote object comes back as a new proxy of the calling thread.
    if (auto* part = dynamic_cast<ComProxyPart*>(entry.Object.Get())) {
      ComProxyCore* original = part->ProxyCore();
      auto* core = new ComProxyCore(original->Peer, original->Path);
      core->CopyInterfacesFrom(*original);
      ComUnknownPtr identity = core->Identity();
      return identity->QueryInterface(riid, ppv);
    }
    return entry.Object->QueryInterface(riid, ppv);
  }

 private:
  struct Entry {
    ComUnknownPtr Object;
    GUID Iid;
  };
  QMutex FLock;
  QHash<DWORD, Entry> FEntries;
  DWORD FNext = 0;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID Clsid, IUnknown* Outer, DWORD, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (Outer) return CLASS_E_NOAGGREGATION;
  if (Clsid == CLSID_DCOMAccessControl) {
    ComPtr<IAccessControl> object(NewDComAccessControl());
    return object->QueryInterface(riid, ppv);
  }
  if (!(Clsid == CLSID_StdGlobalInterfaceTable)) return REGDB_E_CLASSNOTREG;
  static GlobalInterfaceTable table;
  return table.QueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// The running object table.

namespace {

class ItemMoniker final : public IMoniker {
 public:
  explicit ItemMoniker(const GUID& Clsid) : Clsid(Clsid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<IMoniker>(this, riid, ppv); }
  ULONG AddRef() override { return ++FCount; }
  ULONG Release() override {
    const ULONG count = --FCount;
    if (count == 0) delete this;
    return count;
  }
  HRESULT GetDisplayName(QString* Name) override {
    if (!Name) return E_POINTER;
    *Name = QStringLiteral("!") + GuidToString(Clsid);
    return S_OK;
  }
  const GUID Clsid;

 private:
  std::atomic<ULONG> FCount{0};
};

class RunningObjectTable final : public IRunningObjectTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return ComQueryTable<IRunningObjectTable>(this, riid, ppv);
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Register(DWORD, IUnknown* Object, IMoniker* Name, DWORD* Cookie) override {
    auto* item = dynamic_cast<ItemMoniker*>(Name);
    if (!Object || !item || !Cookie) return E_INVALIDARG;
    return RegisterActiveObject(Object, item->Clsid, ACTIVEOBJECT_STRONG, Cookie);
  }
  HRESULT Revoke(DWORD Cookie) override { return RevokeActiveObject(Cookie, nullptr); }
};

struct ExternalLocks {
  QMutex lock;
  QHash<IUnknown*, int> held;
};
ExternalLocks& Locks() {
  static ExternalLocks l;
  return l;
}

}  // namespace

HRESULT CreateItemMoniker(const QString& Delimiter, const QString& Item, IMoniker** Moniker) {
  if (!Moniker) return E_POINTER;
  *Moniker = nullptr;
  GUID clsid;
  if (Delimiter != QLatin1String("!") || !StringToGuid(Item, clsid)) return MK_E_SYNTAX;
  *Moniker = new ItemMoniker(clsid);
  (*Moniker)->AddRef();
  return S_OK;
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** Table) {
  if (!Table) return E_POINTER;
  static RunningObjectTable table;
  *Table = &table;
  return S_OK;
}

HRESULT CoLockObjectExternal(IUnknown* Unk, BOOL Lock, BOOL) {
  if (!Unk) return E_INVALIDARG;
  ExternalLocks& l = Locks();
  {
    QMutexLocker locker(&l.lock);
    if (Lock) {
      ++l.held[Unk];
    } else {
      const auto it = l.held.find(Unk);
      if (it == l.held.end()) return E_INVALIDARG;
      if (--*it == 0) l.held.erase(it);
    }
  }
  if (Lock) Unk->AddRef();
  else Unk->Release();
  return S_OK;
}
