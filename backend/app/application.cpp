#include "app/application.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <memory>

#include "app/data_dir.hpp"
#include "app/database_copy_back.hpp"
#include "app/gym_database.hpp"
#include "backup/temporary_copy.hpp"
#include "gateway/lifecycle.hpp"

namespace ombrelin {

Application::Application(ShellHandle& shell, Options options)
    : shell_(shell),
      startup_(options.show_windows),
      runtime_(options.worker_threads),
      db_workers_(options.db_read_threads),
      command_lanes_(db_workers_.writer(), db_workers_.readers(), db_workers_.hashing(), &state_.session) {
  state_.gateway = new_gateway_control();
}

Application::~Application() { shutdown(); }

void Application::open(DataFolderLock data_folder, std::chrono::system_clock::time_point now) {
  const std::filesystem::path data_dir = data_folder.folder();
  data_folder_.emplace(std::move(data_folder));
  start_splash_safety_timer(startup_, startup_driver());
  if (const std::string failure = tighten_data_folder(data_dir); !failure.empty()) {
    std::fprintf(stderr, "Could not keep the data folder private: %s\n", failure.c_str());
  }
  std::optional<std::string> problem;
  try {
    GymDatabase opened = open_gym_database(data_dir);
    problem = std::move(opened.problem);
    state_.db = std::make_shared<db::DbHandle>(std::move(opened.conn));
    if (problem) state_.db->set_problem(*problem);
    // The log is copied into the file by a reading thread, beside the writer,
    // and started again from its beginning on the writer's own thread.
    state_.db->checkpoint_aside_when_log_grows([readers = db_workers_.readers(), writer = db_workers_.writer(),
                                                db = std::weak_ptr<db::DbHandle>(state_.db)] {
      post_quietly(readers, [writer, db] {
        auto handle = db.lock();
        if (!handle || !handle->checkpoint_aside()) return;
        post_quietly(writer, [db] {
          if (auto copied = db.lock()) copied->start_log_again();
        });
      });
    });
  } catch (...) {
    throw current_exception_as_app_error();
  }
  state_.data_dir = data_dir;
  // Temporary files of a copy, export or restore that was killed half-way;
  // the folder lock makes this program the only one making them.
  backup::remove_noted_temporary_files(data_dir);
  // While there is room: a copy made once the disk is full still has a
  // place for its note.
  backup::reserve_note_space(data_dir);
  state_.update_did_not_start = take_update_did_not_start_notice(data_dir);
  mark_startup_stage(StartupStage::Database);
  std::optional<PendingAutoBackup> pending;
  if (problem) {
    // The file stays as it is for the owner to restore over: no copy of it
    // is made, and every command but the restore answers this text.
    std::fprintf(stderr, "%s\n", problem->c_str());
  } else {
    try {
      pending = make_auto_backup(*state_.db, data_dir, now);
    } catch (...) {
      std::fprintf(stderr, "Automatic backup failed: %s\n", current_exception_as_app_error().display().c_str());
    }
  }
  mark_startup_stage(StartupStage::Backup);
  if (pending) check_backup_aside(std::move(*pending));
}

void Application::check_backup_aside(PendingAutoBackup pending) {
  backup_check_ = std::thread([this, pending = std::move(pending)]() mutable {
    const uint64_t replacements = pending.replacements;
    try {
      if (auto warning = check_auto_backup(std::move(pending), *state_.db, state_.data_dir)) {
        state_.backup_warning.set(std::move(*warning), replacements);
      }
    } catch (...) {
      std::fprintf(stderr, "Automatic backup failed: %s\n", current_exception_as_app_error().display().c_str());
    }
  });
}

void Application::finish_backup_check() {
  if (backup_check_.joinable()) backup_check_.join();
}

void Application::start_gateway() { restart_gateway(); }

GatewayServices Application::gateway_services() {
  return GatewayServices{
      .network = runtime_.context().get_executor(),
      .db_workers = db_workers_,
      .db = state_.db,
      .uploads = command_lanes_.uploads(),
      .events = gateway_events_,
      .control = state_.gateway,
      .on_settled = [this] { mark_startup_stage(StartupStage::Gateway); },
  };
}

void Application::restart_gateway() {
  // A gateway would read its settings from the damaged file and store punches
  // in it; it starts once a restore has replaced the contents. Start-up does
  // not wait for it meanwhile.
  if (state_.db && state_.db->problem()) {
    mark_startup_stage(StartupStage::Gateway);
    return;
  }
  spawn_gateway(gateway_services());
}

void Application::stop_gateway() { ombrelin::stop_gateway(*state_.gateway); }

StartupDriver Application::startup_driver() {
  return StartupDriver{
      .now = [] { return Startup::Clock::now(); },
      .run_after =
          [this](Startup::Clock::duration delay, std::function<void()> task) {
            auto timer = std::make_shared<boost::asio::steady_timer>(runtime_.context(), delay);
            timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
              if (!ec) task();
            });
          },
      .shell = &shell_,
  };
}

void Application::mark_startup_stage(StartupStage stage) {
  ombrelin::mark_startup_stage(startup_, startup_driver(), stage);
}

void Application::write_without_waiting(std::string_view what, std::function<void(db::Connection&)> write) {
  if (auto conn = state_.db->try_lock()) {
    write(**conn);
    return;
  }
  {
    std::lock_guard queue(deferred_mutex_);
    deferred_writes_.push_back(DeferredWrite{std::string(what), std::move(write)});
  }
  boost::asio::post(db_workers_.writer(), [this] { run_deferred_writes(); });
}

void Application::run_deferred_writes() {
  for (;;) {
    DeferredWrite next;
    {
      std::lock_guard queue(deferred_mutex_);
      if (deferred_writes_.empty()) return;
      next = std::move(deferred_writes_.front());
      deferred_writes_.pop_front();
    }
    try {
      auto conn = state_.db->lock();
      next.write(*conn);
    } catch (...) {
      std::fprintf(stderr, "%s: %s\n", next.what.c_str(), current_exception_as_app_error().display().c_str());
    }
  }
}

void Application::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  finish_backup_check();
  stop_gateway();
  runtime_.stop();
  // The writes still waiting below, and the close, ask no thread that has gone.
  if (state_.db) state_.db->stop_asking_checkpoints();
  db_workers_.stop();
  // The gateway and the database threads are gone: nothing holds the writer.
  run_deferred_writes();
}

}  // namespace ombrelin
