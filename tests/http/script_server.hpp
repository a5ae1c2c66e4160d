// A tiny HTTP server on 127.0.0.1 for client tests: each request path picks a scripted reply,
// well-formed or deliberately broken (truncated, lying lengths, bytes that are not UTF-8, huge,
// slow, silent); the query part of a path is ignored. Keep-alive is honoured so connection reuse can be observed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class ScriptServer {
 public:
  ScriptServer();
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  int ConnectionsAccepted() const { return accepted_.load(); }
  // Connections whose peer hung up while the server was still holding the reply back.
  int ConnectionsDroppedByPeer() const { return droppedByPeer_.load(); }
  std::vector<SeenRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Returns false when the connection is to be closed afterwards.
  bool Reply(int fd, const SeenRequest& request);
  bool WaitForPeerClose(int fd, int milliseconds);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> droppedByPeer_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::vector<SeenRequest> requests_;
};

}  // namespace http_test
