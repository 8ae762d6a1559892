#pragma once
// Where the calls of the pages and the driver run: never on the caller's
// thread (the window's), but on the database's threads. Calls that may write
// queue on the writer's thread in the order they came; calls that only read
// run on the read threads, beside each other, and never on the writer's. A
// read never overtakes a write called before it (a sign-in, then a list):
// while one is still to finish, the read passes through the writer's queue
// behind it and then goes to a read thread. Calls that must see terminal
// uploads whole wait for them off the writer's thread; nothing called after
// one waits with it (a read then answers from the data as it stood before
// that call, which the page reloads once the call answers).
//
// Every call is bound to the session it was made in when it takes its turn
// (when it is queued, or when a call that hashes lets it go): however long
// it then waits, it runs with that session's ticket, and the dispatcher
// refuses it when that session has ended meanwhile.
//
// A call that hashes a password or PIN runs in two stages: the hashing on
// the hashing thread, then what checks again and stores on the writer's,
// which stays free for the terminals and the desk meanwhile. What must never
// interleave with such a call, and so waits for its second stage:
// - a read called after it (it must see the account or the session);
// - any call after it, when it signs someone in (every call belongs to the
//   session it leaves);
// - another call that hashes: one at a time, in the order of the calls, so
//   that a PIN check sees the PIN stored just before and two edits of one
//   account land in order;
// - a call that ends the session (a sign-out, a Lock, a restore): the call
//   asked before it runs in the session it was asked in;
// - any call after a held one that changes the session (a sign-in waiting
//   behind another call that hashes, a held sign-out): it must not overtake
//   the change it was asked after.
// Any other write called after it goes ahead on the writer.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <deque>
#include <functional>
#include <mutex>

#include "state/command.hpp"
#include "state/session.hpp"
#include "state/upload_barrier.hpp"

namespace ombrelin {

class CommandLanes {
 public:
  // `session`, when given, is the slot whose ticket each call is bound to;
  // without it every call gets an empty ticket.
  CommandLanes(boost::asio::any_io_executor writer, boost::asio::any_io_executor readers,
               boost::asio::any_io_executor hashing, const SessionSlot* session = nullptr)
      : writer_(std::move(writer)), readers_(std::move(readers)), hashing_(std::move(hashing)), uploads_(writer_),
        session_(session) {}

  // A call, handed the ticket of the session it was made in.
  using Call = std::function<void(const SessionTicket&)>;
  // Queues `call`; whatever it throws is reported and goes no further.
  // `ends_session`: it signs out (a Lock, a restore).
  void post(Lane lane, Call call, bool ends_session = false);
  void post(Lane lane, std::function<void()> call, bool ends_session = false);

  // The second stage of a call that hashes, run on the writer's thread.
  using Finish = std::function<void()>;
  // Queues a call that hashes: `prepare` runs on the hashing thread and
  // either answers there (returning no stage) or returns the stage that
  // finishes on the writer's thread. `holds_writes`: it signs someone in, so
  // writes called after it wait for it too.
  using Prepare = std::function<Finish(const SessionTicket&)>;
  void post_hashing(Prepare prepare, bool holds_writes);
  void post_hashing(std::function<Finish()> prepare, bool holds_writes);

  // Writer calls queued on the writer's thread and not yet finished (a call
  // counts until just after it has answered; one held for the uploads from
  // its release); reads go straight to a read thread only at none.
  int writes_pending() const { return writes_pending_.load(); }

  // Where the gateway's uploads and the calls that must see them whole meet.
  UploadBarrier& uploads() { return uploads_; }

 private:
  struct Held {
    Lane lane = Lane::Writer;
    Call call;
    Prepare prepare;  // set for a call that hashes
    bool holds_writes = false;
    bool ends_session = false;
    bool changes_session() const { return holds_writes || ends_session; }
  };
  SessionTicket ticket_now() const;
  // The caller holds mutex_.
  void post_locked(Lane lane, Call call, bool ends_session);
  bool must_wait_locked(Lane lane, bool ends_session) const;
  void hold_locked(Held held);
  void post_read(std::function<void()> read);
  void start_hashing_locked(Prepare prepare, bool holds_writes);
  // The call that hashes has answered: the calls held behind it go on, in
  // the order they came.
  void close_hashing();

  boost::asio::any_io_executor writer_;
  boost::asio::any_io_executor readers_;
  boost::asio::any_io_executor hashing_;
  // Writer calls posted and not yet finished.
  std::atomic<int> writes_pending_{0};
  UploadBarrier uploads_;
  const SessionSlot* session_;
  std::mutex mutex_;
  // A call that hashes is between its call and its answer.
  bool hashing_open_ = false;
  bool holding_writes_ = false;
  // Calls made meanwhile that must wait for it, in the order they came.
  std::deque<Held> held_;
  // How many of them sign someone in or out: every call after one waits.
  int session_changes_held_ = 0;
};

}  // namespace ombrelin
