// inventory-probe: a test host of the control server. It runs the server's
// application object (managers, COM object on the machine's bus, refresh
// timer driven by "tick" lines only) and reads one command line at a time
// from stdin. Every line ends with "ok VERB" or "error VERB TEXT"; results
// and progress texts come before that, one flushed line each.
//
// The lines live in tables: each lines file adds its own with a static
// TProbeLines object, so that a new line is one more row in one file.
// Arguments are split at blanks; "quoted text" stays whole (quotes removed);
// name=value arguments are options (see Option), the rest positional.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TAbstractNetEntry;
class TDusklaneServerApplication;
class TLinkTreeNode;
class TLinksNetworkModel;
class TNetworkManager;
class TServerDatabaseManager;

namespace probe {

enum class TRunOn {
  Main,    // on the main thread, as the server's own timer and commands
  Worker,  // on the reader thread (registered with the threads manager):
           // lines that wait for clients or log from a thread of their own
};

struct TProbeLine {
  QString Verb;
  QString Usage;  // the arguments, as "help" shows them
  int MinArgs;    // positional arguments required
  TRunOn On;
  std::function<void(const QStringList& Args)> Run;
};

// Adds a table of lines; a later table may not reuse a verb.
class TProbeLines {
 public:
  explicit TProbeLines(std::vector<TProbeLine> Lines);
};

// One flushed output line (any thread).
void Print(const QString& Line);
// A failure of a line: printed as "error VERB TEXT".
[[noreturn]] void Fail(const QString& Text);

// Positional arguments (options removed) and options.
QStringList Positional(const QStringList& Args);
QString Option(const QStringList& Args, const QString& Name, const QString& Default = QString());
bool HasOption(const QStringList& Args, const QString& Name);
int ToInt(const QString& Text);

TDusklaneServerApplication* App();
TServerDatabaseManager* Databases();
// The network manager; fails when there is none.
TNetworkManager* Network();

// An entry by "#ID" or by its path of names from the network root
// ("Network/CORP/Sales/PC12"; names compare without regard to case).
// Fails when there is none.
TAbstractNetEntry* EntryRef(const QString& Ref);
// A links view: "mt" machine tree, "cg" custom grouping, "qN" task N's
// queue (made when missing).
TLinksNetworkModel* ViewRef(const QString& View);
// A link by "VIEW#ID", "VIEW:PATH" (names from the view's top) or "VIEW"
// alone (the view's root: none). Fails when there is none.
TLinkTreeNode* LinkRef(const QString& Ref);

// A quoted text for output.
QString Quote(const QString& Text);

}  // namespace probe
