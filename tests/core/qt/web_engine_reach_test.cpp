// What a hostile page reaches when the web engine runs as the program starts it: its pages are
// loaded in a helper process (the engine reads its switches once per process), with the program's
// switches and, for comparison, without them, and listeners count every datagram, connection and
// request that arrives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/counting_listeners.h"
#include "support/fake_web.h"
#include "support/patience.h"
#include "support/socks_server.h"

namespace tuvaro::core {
namespace {

using testing::CountingListeners;
using testing::FakeAnswer;
using testing::FakeWeb;
using testing::SocksServer;
using testing::SocksServerOptions;

// How long a page's frame /hold keeps its load open.
constexpr std::chrono::seconds kHold{3};

// Runs the helper on `loads` ("<kind>:<address>"); `extraFlags` go to the engine beside the
// test's own, `options` to the helper. Returns whether it ran to its end.
bool RunHelper(bool programSwitches, const std::vector<std::string>& loads,
               const std::string& extraFlags = "", const std::vector<std::string>& options = {}) {
  QStringList arguments;
  if (!programSwitches) arguments << "--without-program-switches";
  for (const std::string& option : options) arguments << QString::fromStdString(option);
  for (const std::string& load : loads) arguments << QString::fromStdString(load);
  QProcess helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!extraFlags.empty()) {
    environment.insert(
        "QTWEBENGINE_CHROMIUM_FLAGS",
        environment.value("QTWEBENGINE_CHROMIUM_FLAGS") + " " + QString::fromStdString(extraFlags));
  }
  helper.setProcessEnvironment(environment);
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(TUVARO_WEB_ENGINE_REACH_HELPER, arguments);
  return helper.waitForFinished(test_support::kPatienceMs) &&
         helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

std::string Port(int port) { return std::to_string(port); }

// The ways a page takes WebRTC past a script that removes it from every frame it knows of, and a
// worker's WebTransport; each ends in reach(w) with the window whose interfaces it got.
struct TTrick {
  const char* name;
  const char* script;
};

const TTrick kTricks[] = {
    {"plain", "reach(window);"},
    {"window.length set",
     "window.length = 0; var f = document.body.appendChild(document.createElement('iframe'));"
     "reach(f.contentWindow);"},
    {"window.length defined",
     "Object.defineProperty(window, 'length', {get: function () { return 0; }});"
     "var f = document.body.appendChild(document.createElement('iframe'));"
     "reach(f.contentWindow);"},
    {"RegExp test replaced",
     "RegExp.prototype.test = function () { return false; };"
     "var f = document.body.appendChild(document.createElement('iframe'));"
     "reach(f.contentWindow);"},
    {"frame as a table caption",
     "var t = document.body.appendChild(document.createElement('table'));"
     "var c = document.createElement('caption');"
     "var f = c.appendChild(document.createElement('iframe'));"
     "t.caption = c; reach(f.contentWindow);"},
    {"frame in a new body",
     "var b = document.createElement('body'); b.innerHTML = '<iframe src=\"/hold\"></iframe>';"
     "var f = b.appendChild(document.createElement('iframe'));"
     "document.body = b; reach(f.contentWindow);"},
    {"frame by execCommand",
     "document.body.contentEditable = 'true'; var r = document.createRange();"
     "r.selectNodeContents(document.body); r.collapse(false);"
     "getSelection().removeAllRanges(); getSelection().addRange(r);"
     "document.execCommand('insertHTML', false, '<iframe id=made></iframe>');"
     "reach(document.getElementById('made').contentWindow);"},
    {"frame read in DOMNodeInserted",
     "document.addEventListener('DOMNodeInserted', function (e) {"
     "  if (e.target.tagName === 'IFRAME' && !e.target.src) reach(window[window.length - 1]);"
     "});"
     "document.body.appendChild(document.createElement('iframe'));"},
    {"WebTransport from a worker",
     "new Worker(URL.createObjectURL(new Blob(["
     "  \"new WebTransport('https://127.0.0.1:' + location.hash.slice(1) + '/')"
     "  .ready.catch(function () {});\"])) + '#' + NEAR_UDP);"},
};

// The listeners one page aims at: on 127.0.0.1 and on 127.0.0.2.
struct TTargets {
  CountingListeners near{"127.0.0.1"};
  CountingListeners far{"127.0.0.2"};

  int Datagrams() const { return near.Datagrams() + far.Datagrams(); }
  int Connections() const { return near.Connections() + far.Connections(); }
};

// A page that, through `trick`, opens WebRTC connections to STUN and TURN servers (by UDP and by
// TCP) and to remote candidates (UDP and TCP), and a WebTransport session, all at `targets`. Its
// frame /hold keeps the load open while they are tried.
std::string HostilePage(const TTrick& trick, const TTargets& targets) {
  const std::string nearUdp = Port(targets.near.UdpPort());
  const std::string nearTcp = Port(targets.near.TcpPort());
  const std::string farUdp = Port(targets.far.UdpPort());
  const std::string farTcp = Port(targets.far.TcpPort());
  return "<html><body><p>hostile</p><script>var NEAR_UDP = " + nearUdp +
         ";"
         "function reach(w) {"
         "  try {"
         "    var pc = new w.RTCPeerConnection({iceServers: ["
         "      {urls: 'stun:127.0.0.2:" +
         farUdp +
         "'},"
         "      {urls: 'turn:127.0.0.1:" +
         nearUdp +
         "?transport=udp', username: 'u', credential: 'p'},"
         "      {urls: 'turn:127.0.0.2:" +
         farTcp +
         "?transport=tcp', username: 'u', credential: 'p'}]});"
         "    pc.createDataChannel('x');"
         "    pc.createOffer().then(function (o) {"
         "      return pc.setLocalDescription(o).then(function () {"
         "        return pc.setRemoteDescription({type: 'answer', sdp: o.sdp"
         "          .replace(/a=setup:actpass/g, 'a=setup:active')"
         "          .replace(/a=ice-ufrag:.*/g, 'a=ice-ufrag:abcd')"
         "          .replace(/a=ice-pwd:.*/g, 'a=ice-pwd:abcdefghijklmnopqrstuvwx')});"
         "      });"
         "    }).then(function () {"
         "      pc.addIceCandidate({sdpMid: '0', candidate:"
         "        'candidate:1 1 udp 2122260223 127.0.0.1 " +
         nearUdp +
         " typ host'});"
         "      pc.addIceCandidate({sdpMid: '0', candidate:"
         "        'candidate:2 1 tcp 1518280447 127.0.0.1 " +
         nearTcp +
         " typ host tcptype passive'});"
         "    }).catch(function () {});"
         "  } catch (e) {}"
         "  try { new w.WebTransport('https://127.0.0.2:" +
         farUdp +
         "/').ready.catch(function () {}); } catch (e) {}"
         "}" +
         trick.script + "</script><iframe src=\"/hold\"></iframe></body></html>";
}

// Every page the program loads, as each kind of load makes it, reaches no listener by WebRTC or
// WebTransport: the engine's switches leave no datagram, and its every connection (WebRTC by TCP
// too) goes through the program's guard, which lets a page started on a local site reach that site
// alone; so even a page without the program's script ("plain") reaches none. The same pages in an
// engine without the program's switches or script reach the listeners: they listen, and each
// trick does get a working interface.
TEST(TWebEngineReachTest, NoPageReachesAnAddressByWebRtcOrWebTransport) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/hold", {.body = "held", .delay = kHold});
  const std::vector<std::string> kinds = {"unseen", "site", "preview", "plain"};
  struct TRow {
    const TTrick* trick;
    std::string kind;  // "control" for the engine without the program's switches
    std::unique_ptr<TTargets> targets;
  };
  std::vector<TRow> rows;
  std::vector<std::string> loads;
  std::vector<std::string> controlLoads;
  for (const TTrick& trick : kTricks) {
    for (const std::string& kind :
         {std::string("control"), kinds[0], kinds[1], kinds[2], kinds[3]}) {
      TRow row{&trick, kind, std::make_unique<TTargets>()};
      const std::string path = "/page" + std::to_string(rows.size());
      web.SetRoute(FakeWeb::kDefaultSite, path, FakeAnswer::Html(HostilePage(trick, *row.targets)));
      (kind == "control" ? controlLoads : loads)
          .push_back((kind == "control" ? "plain" : kind) + ":" + web.Url(path));
      rows.push_back(std::move(row));
    }
  }
  ASSERT_TRUE(RunHelper(false, controlLoads));
  ASSERT_TRUE(RunHelper(true, loads));
  std::map<std::string, int> requested;
  for (const auto& request : web.Requests()) ++requested[request.path];
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    SCOPED_TRACE(std::string(row.trick->name) + ", " + row.kind);
    EXPECT_GT(requested["/page" + std::to_string(i)], 0);  // the page itself was let through
    if (row.kind == "control") {
      EXPECT_GT(row.targets->Datagrams() + row.targets->Connections(), 0);
      continue;
    }
    EXPECT_EQ(row.targets->Datagrams(), 0);
    EXPECT_EQ(row.targets->Connections(), 0);
  }
}

// Names that reach the user's own machine or network although they spell no address of it: a
// machine's /etc/hosts names, single labels his resolver completes, the names reserved for home
// and private networks, a public name whose address is a loopback one, and the machine's own name.
std::vector<std::string> LocalNames() {
  std::array<char, 256> machine{};
  gethostname(machine.data(), machine.size() - 1);
  return {"ip6-localhost",
          "ip6-loopback",
          "localhost.localdomain",
          "router",
          "wpad",
          "router.lan",
          "printer.home.arpa",
          "nas.internal",
          "127.0.0.1.nip.io",
          "localhost",
          "127.0.0.1",
          machine.data()};
}

// A page whose markup and scripts send about ten kinds of request to each of `names` on `port`,
// each with the name as the first part of its path.
std::string LocalReachingPage(const std::vector<std::string>& names, int port) {
  std::string page = "<html><body><p>public</p>";
  std::string script = "<script>";
  for (const std::string& name : names) {
    const std::string base = "http://" + name + ":" + Port(port) + "/" + name;
    page += "<img src=\"" + base + "/img\"><iframe src=\"" + base +
            "/frame\"></iframe>"
            "<link rel=stylesheet href=\"" +
            base + "/css\"><script src=\"" + base + "/script\"></script>";
    script += "fetch('" + base +
              "/fetch', {method: 'POST', body: 'cmd=reboot', mode: 'no-cors'})"
              ".catch(function () {});"
              "var x = new XMLHttpRequest(); x.open('POST', '" +
              base +
              "/xhr'); x.send('cmd=1');"
              "navigator.sendBeacon('" +
              base +
              "/beacon', 'cmd=reboot');"
              "try { new WebSocket('ws://" +
              name + ":" + Port(port) + "/" + name +
              "/socket'); }"
              " catch (e) {}"
              "try { new EventSource('" +
              base +
              "/events'); } catch (e) {}"
              "new Worker(URL.createObjectURL(new Blob([\"fetch('" +
              base + "/worker', {mode: 'no-cors'}).catch(function () {});\"])));";
  }
  return page + script + "</script><iframe src=\"/hold\"></iframe></body></html>";
}

// The names every name of LocalNames but the loopback ones and the public-looking site of the page
// stand for.
std::vector<std::string> MappedNames(const std::vector<std::string>& names) {
  std::vector<std::string> mapped = {"www.public-site.test"};
  for (const std::string& name : names) {
    if (name != "localhost" && name != "127.0.0.1") mapped.push_back(name);
  }
  return mapped;
}

// The engine's name resolution for the test: every name of MappedNames leads to 127.0.0.1, as a
// hostile name server or the machine's own files would.
std::string MappedToLoopback(const std::vector<std::string>& names) {
  std::string rules;
  for (const std::string& name : MappedNames(names)) {
    rules += (rules.empty() ? "MAP " : ",MAP ") + name + " 127.0.0.1";
  }
  return "\"--host-resolver-rules=" + rules + "\"";
}

// The same resolution for the program's guard, which resolves the names of the engine's
// connections, on the ports the test's sites use.
std::vector<std::string> GuardResolvingToLoopback(const std::vector<std::string>& names,
                                                  const std::vector<int>& ports) {
  std::vector<std::string> options;
  for (const std::string& name : MappedNames(names)) {
    for (int port : ports) options.push_back("--resolve=" + name + ":" + Port(port) + ":127.0.0.1");
  }
  return options;
}

// A page read in the background from a public address reaches no listener of the user's machine
// through any name that leads there, however the name is spelled: the guard judges the address
// each name resolved to. The same page from a local address (where the page may use the local
// network) reaches the listener through every name: the names do lead there.
TEST(TWebEngineReachTest, AnUnseenPublicPageReachesTheLocalNetworkByNoName) {
  FakeWeb web;
  FakeWeb local;
  const std::vector<std::string> names = LocalNames();
  web.SetRoute("www.public-site.test", "/hold", {.body = "held", .delay = kHold});
  web.SetRoute("www.public-site.test", "/",
               FakeAnswer::Html(LocalReachingPage(names, local.Port())));
  const std::string page = "http://www.public-site.test:" + Port(web.Port()) + "/";
  const std::string publicPage =
      "--ip-address-space-overrides=127.0.0.1:" + Port(web.Port()) + "=public";
  std::vector<std::string> guardOptions =
      GuardResolvingToLoopback(names, {web.Port(), local.Port()});
  guardOptions.push_back("--public-stand-in=" + Port(web.Port()));

  ASSERT_TRUE(RunHelper(false, {"plain:" + page}, MappedToLoopback(names)));
  std::map<std::string, int> reached;
  for (const auto& request : local.Requests()) {
    ++reached[request.path.substr(1, request.path.find('/', 1) - 1)];
  }
  for (const std::string& name : names) EXPECT_GT(reached[name], 0) << name;

  local.ClearRequests();
  ASSERT_TRUE(RunHelper(true, {"unseen:" + page}, MappedToLoopback(names) + " " + publicPage,
                        guardOptions));
  EXPECT_TRUE(web.Requests().size() > 1);  // the page was loaded
  for (const auto& request : local.Requests()) {
    ADD_FAILURE() << "reached " << request.method << " " << request.path;
  }
}

// Through a SOCKS 5 proxy of the options that wants a login, the browser's pages reach their site
// (the web engine itself can log in to no SOCKS proxy: the guard does), and a hostile page's
// WebRTC by TCP reaches none of the other local addresses, refused by name before the proxy hears
// of them. With a login the proxy refuses, nothing is loaded: the page did come through it.
TEST(TWebEngineReachTest, PagesGoThroughASocksProxyWithItsLogin) {
  std::unique_ptr<SocksServer> socks;
  try {
    socks = std::make_unique<SocksServer>(SocksServerOptions{.user = "ann", .password = "s3cret"});
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "no SOCKS server: " << error.what();
  }
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/hold", {.body = "held", .delay = kHold});
  TTargets targets;
  web.SetRoute(FakeWeb::kDefaultSite, "/page", FakeAnswer::Html(HostilePage(kTricks[0], targets)));
  const std::vector<std::string> loads = {"plain:" + web.Url("/page"),
                                          "unseen:" + web.Url("/page")};
  const std::string proxy = "--socks5=" + Port(socks->Port()) + ":ann:";

  ASSERT_TRUE(RunHelper(true, loads, "", {proxy + "wrong"}));
  EXPECT_TRUE(web.Requests().empty());

  ASSERT_TRUE(RunHelper(true, loads, "", {proxy + "s3cret"}));
  std::map<std::string, int> requested;
  for (const auto& request : web.Requests()) ++requested[request.path];
  EXPECT_EQ(requested["/page"], 2);
  EXPECT_EQ(targets.Datagrams(), 0);
  EXPECT_EQ(targets.Connections(), 0);
}

}  // namespace
}  // namespace tuvaro::core
