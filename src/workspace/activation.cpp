#include "workspace/activation.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "account/companies.hpp"
#include "account/order_lookup.hpp"
#include "account/order_summary.hpp"
#include "account/tolvu.hpp"
#include "base/fileio.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "places/downloads.hpp"
#include "places/drives.hpp"
#include "places/share_root.hpp"
#include "platform/diagnostics.hpp"
#include "platform/files.hpp"
#include "sync/context.hpp"
#include "sync/names.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"
#include "workspace/archive_takeover.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/job_files.hpp"
#include "workspace/job_folder.hpp"
#include "workspace/marker_cleanup.hpp"
#include "workspace/network_job.hpp"
#include "workspace/resume.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

account::DiagnosticLog diagnostic_log(const platform::DataFolder& data) {
  return [&data](std::string_view line) { platform::append_diagnostic(data, line); };
}

// A job left in the active slot is stopped, never dropped with its loop still running. A move of
// downloads into the new job's incoming folder that died half way may have left its temporary
// there, which goes now.
void install_active(Workspace& w, std::unique_ptr<JobRuntime> job, runtime::Clock& clock) {
  places::remove_move_leftovers(job->folder / places::kIncomingFolderName);
  std::unique_ptr<JobRuntime> old = std::exchange(*w.active.lock(), std::move(job));
  stop_job(std::move(old), clock);
}

void write_resume_job(const platform::DataFolder& data, ResumeJob job, std::optional<std::string> drive) {
  change_resume(data, [&](Resume& resume) {
    resume.job = std::move(job);
    resume.drive = std::move(drive);
  });
}

std::optional<std::string> mapped_letter(const Workspace& w) {
  const DriveMapping mapping = w.drive_mapping();
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) return std::string(1, local->letter);
  if (const auto* share = std::get_if<DriveShare>(&mapping)) return std::string(1, share->letter);
  return std::nullopt;
}

void release_letters(const UserPlatform& computer, const ActivationSettings& settings) {
  const auto cache = places::cache_dir(computer.data);
  for (const char letter : letters_to_release(settings.drive_letter, read_resume(computer.data))) {
    if (cache) places::unmap_cache_drives(computer.drives, computer.desktop.bookmarks, letter, *cache);
    if (!settings.network_root.empty())
      if (auto remote = places::drive_connection(computer.drives, letter);
          remote && places::path_within(*remote, settings.network_root))
        (void)computer.shares.cancel_connection(std::string(1, letter) + ":", false);
    // A label left from an earlier run (one that ended without giving its letter back) goes with
    // the letter, whatever the letter was.
    if (!places::is_drive_letter_used(computer.drives, letter))
      places::delete_drive_label(computer.desktop.bookmarks, computer.drives, letter);
  }
}

// The job found among the background jobs goes back to the slot with its running engine; one
// whose engine has ended or failed is stopped. True when the job is active again.
bool reactivate_from_background(Workspace& w, const ActivationEnv& env, const ActivationRequest& request,
                                const account::OrderInfo& info, const std::string& order_text) {
  std::unique_ptr<JobRuntime> old_active;
  {
    auto background = w.background.lock();
    auto found = std::ranges::find_if(*background, [&](const std::unique_ptr<JobRuntime>& job) {
      return job->tenant_id == request.tenant_id && job->job_id == request.job_id;
    });
    if (found == background->end()) return false;
    std::unique_ptr<JobRuntime> job = std::move(*found);
    background->erase(found);
    if (!sync_running(*job)) {
      stop_job(std::move(job), env.computer.clock);
      return false;
    }
    job->shared->control.lock()->drain_requested = false;
    job->shared->status.lock()->drained = false;
    job->order_info = info;
    sync::request_scan(*job->shared);
    old_active = std::exchange(*w.active.lock(), std::move(job));
  }
  stop_job(std::move(old_active), env.computer.clock);
  write_resume_job(env.computer.data, ResumeJob{request.job_id, order_text, info.customer_name}, std::nullopt);
  return true;
}

// Background jobs of other companies stop.
void stop_other_companies(Workspace& w, const std::string& tenant_id, runtime::Clock& clock) {
  std::vector<std::unique_ptr<JobRuntime>> others;
  {
    auto background = w.background.lock();
    for (auto& job : *background)
      if (job->tenant_id != tenant_id) others.push_back(std::move(job));
    std::erase(*background, nullptr);
  }
  for (auto& job : others) stop_job(std::move(job), clock);
}

// The job that was active keeps uploading in the background when it is this company's and in
// the local cache; any other stops.
void set_aside_active_job(Workspace& w, const std::string& tenant_id, runtime::Clock& clock) {
  if (auto previous = take_active_job(w)) {
    if (previous->mode == StorageMode::tolvu && previous->tenant_id == tenant_id)
      move_to_background(w, std::move(previous));
    else
      stop_job(std::move(previous), clock);
  }
}

std::unique_ptr<JobRuntime> new_job(const account::OrderInfo& info, const ActivationRequest& request,
                                    const std::string& order_text, StorageMode mode) {
  auto job = std::make_unique<JobRuntime>();
  job->order_info = info;
  job->tenant_id = request.tenant_id;
  job->job_id = request.job_id;
  job->order_number = order_text;
  job->mode = mode;
  job->shared = sync::make_sync_shared();
  return job;
}

struct TolvuJobFolder {
  FolderLocation location;
  fs::path path;
};

// The job folder in the company's cache, found (by the index, the order's other names or its
// marker) or made; then, once per run for the company, the stale markers cleaned, and the copies
// of the job's files opened read-only from the archive taken over as synced.
Result<TolvuJobFolder> prepare_tolvu_job_folder(Workspace& w, const ActivationEnv& env, sync::ObjectStore& store,
                                                const JobFiles& files, const JobFolderQuery& query) {
  const platform::DataFolder& data = env.computer.data;
  const FolderIndex index = TRY(job_folder_index(data));
  const fs::path& company_cache = files.company_cache();
  TolvuJobFolder folder;
  folder.location = TRY(resolve_tolvu_year_folder(store, company_cache, index, query));
  folder.path = TRY(create_job_folder(company_cache, index, kTolvuLabel, query, folder.location, true));
  if (w.cleanup_keys.first_time(kTolvuLabel, query.tenant_id))
    clean_tolvu_markers(store, data, company_cache, index, query.tenant_id);
  take_over_archive_files({env.computer, w.archive_records_lock}, files, folder.location.entry);
  return folder;
}

// The job's records on disk: entries without an entity tag were never synced and are dropped; a
// file that is there but refused is named in the log, and the engine starts without records.
sync::FileMap load_sync_state(const platform::DataFolder& data, const fs::path& state_path) {
  sync::FileMap files;
  if (auto read = sync::read_state_file(state_path)) {
    if (read->rejected) platform::append_diagnostic(data, "sync state file rejected: " + *read->rejected);
    files = std::move(read->files);
  }
  files.erase_if([](const sync::Entry& entry) { return text::is_blank(entry.etag()); });
  return files;
}

// What the engine of a job in the local cache is started on, besides the job's files.
struct EngineStart {
  fs::path job_folder;
  std::string key_prefix;
  std::string conflict_label;
  std::shared_ptr<sync::ObjectStore> store;
};

// The job's engine, started on its records with an empty temporary folder; its watcher's
// failures go to the diagnostics log.
Result<void> start_tolvu_engine(JobRuntime& job, const ActivationEnv& env, const JobFiles& files, EngineStart start) {
  {
    auto status = job.shared->status.lock();
    status->phase = sync::Phase::starting;
    status->requested_scan = 1;
  }
  std::error_code ec;
  fs::create_directories(start.job_folder, ec);
  if (ec) return fail(std::string(kLocalCustomersFailed), ec.message());
  (void)platform::remove_tree(files.temp_folder());
  fs::create_directories(files.temp_folder(), ec);
  if (ec) return fail(std::string(kLocalCustomersFailed), ec.message());

  const platform::DataFolder& data = env.computer.data;
  sync::SyncContext context;
  context.job_folder = std::move(start.job_folder);
  context.temp_folder = files.temp_folder();
  context.state_path = files.state();
  context.key_prefix = std::move(start.key_prefix);
  context.conflict_label = std::move(start.conflict_label);
  context.store = std::move(start.store);
  context.shared = job.shared;
  context.files = load_sync_state(data, files.state());
  context.clock = &env.computer.clock;
  sync::EngineOptions options;
  options.label = job.job_id;
  options.log = [data](std::string_view line) { platform::append_diagnostic(data, line); };
  start_job_sync(job, std::move(context), std::move(options));
  return {};
}

std::string order_text_of(const account::OrderInfo& info, const ActivationRequest& request) {
  return !text::is_blank(info.order_number) ? info.order_number : request.order_number.value_or(std::string());
}

JobFolderQuery folder_query(const account::OrderInfo& info, const ActivationRequest& request,
                            const std::string& order_text) {
  return JobFolderQuery{
      .order_year = info.order_year,
      .tenant_id = request.tenant_id,
      .job_id = request.job_id,
      .order_number = order_text,
      .customer_code = info.customer_code.value_or(std::string()),
      .previous_customer_codes = info.previous_customer_codes,
      .previous_order_numbers = info.previous_order_numbers,
      .confirm_folder = request.confirm_folder,
      .current_year = current_local_year(),
  };
}

// A job on the share: every job stops first, the share work runs to its end, and the job gets
// the phase "network" and no engine. The letter's outcome becomes the mapping or the problem.
Result<void> activate_network_job(Workspace& w, const ActivationEnv& env, const ActivationRequest& request,
                                  const account::OrderInfo& info) {
  stop_all_jobs(w, env.computer);
  if (!info.customer_code) return fail(std::string(kNoCustomerCode));
  const std::string order_text = order_text_of(info, request);
  const ActivationSettings settings = env.read_settings();
  release_letters(env.computer, settings);

  // A user name without its stored password is refused before the share is tried: tried
  // without one, the share would only answer that access is denied.
  auto checked = network_settings_check(env.computer.credentials, settings.network_root, settings.network_user);
  if (!checked) {
    w.set_share_problem(checked.error().text);
    return std::unexpected(std::move(checked).error());
  }
  NetworkAccess access = std::move(checked).value();
  NetworkJobInput input{folder_query(info, request, order_text), access.root, access.user, std::move(access.password),
                        places::parse_drive_letter(settings.drive_letter.value_or("")).value_or('Y')};
  const char letter = input.letter;
  Result<NetworkJobReady, NetworkJobFailure> ready;
  try {
    ready = prepare_network_job({env.computer, w.cleanup_keys}, std::move(input));
  } catch (const std::exception& ex) {
    return fail(std::string(kNetworkJobFailed), ex.what());
  }
  if (!ready) {
    // The share's own answer (not reached, the password refused, no customers folder, no job
    // folder made there): the settings are where the user mends it. Anything else (the folder
    // question, the program's own records) the settings cannot mend.
    if (ready.error().share) w.set_share_problem(ready.error().error.text);
    return std::unexpected(std::move(ready).error().error);
  }

  auto job = new_job(info, request, order_text, StorageMode::network);
  job->folder = ready->folder;
  job->notice = ready->notice;
  const std::string server = access.root.server;
  job->share = ShareTexts{std::move(access.root), std::move(access.user), ready->remote};
  {
    auto status = job->shared->status.lock();
    status->phase = sync::Phase::network;
    if (!ready->drive) status->problem = ready->drive.error().text;
  }
  if (ready->drive) {
    places::set_drive_label(env.computer.desktop.bookmarks, env.computer.drives, letter, drive_label_text(order_text));
    w.exchange_drive_mapping(DriveShare{letter, ready->remote, server});
    w.set_drive_problem(std::nullopt);
  } else {
    w.set_drive_problem(ready->drive.error().text);
  }
  write_resume_job(env.computer.data,
                   ResumeJob{request.job_id, order_text, request.customer_name.value_or(info.customer_name)},
                   mapped_letter(w));
  install_active(w, std::move(job), env.computer.clock);
  return {};
}

}  // namespace

std::vector<char> letters_to_release(const std::optional<std::string>& setting, const account::Resume& resume) {
  std::vector<char> letters{places::parse_drive_letter(setting.value_or("")).value_or('Y')};
  if (resume.drive)
    if (auto letter = places::parse_drive_letter(*resume.drive); letter && *letter != letters.front())
      letters.push_back(*letter);
  std::erase(letters, 'W');
  return letters;
}

Result<void> activate_job_flow(Workspace& w, const ActivationEnv& env, const ActivationRequest& request) {
  if (!is_uuid_shape(request.tenant_id) || !is_uuid_shape(request.job_id))
    return fail(std::string(account::kInvalidJobId));
  // Only this attempt's share problem is told; the last one is past.
  w.set_share_problem(std::nullopt);
  const account::DiagnosticLog log = diagnostic_log(env.computer.data);
  auto session = account::company_client(env.auth, request.tenant_id, log);
  if (!session) return fail(std::move(session.error().text));
  // The order lookup confirms the company's access once more: a selection changed or an access
  // withdrawn meanwhile is refused before anything of the jobs is touched.
  const account::OrderInfo info = TRY(account::fetch_order_info(env.auth, log, request.tenant_id, request.job_id));

  TRY(release_network_drive(w, env.computer));
  if (env.read_settings().storage == StorageMode::network) return activate_network_job(w, env, request, info);

  stop_other_companies(w, request.tenant_id, env.computer.clock);
  set_aside_active_job(w, request.tenant_id, env.computer.clock);
  if (!info.customer_code) return fail(std::string(kNoCustomerCode));
  const std::string order_text = order_text_of(info, request);
  release_letters(env.computer, env.read_settings());
  if (reactivate_from_background(w, env, request, info, order_text)) return {};

  auto store = std::make_shared<account::TolvuStore>(account::TenantClient{session->client, request.tenant_id});
  const JobFiles files = TRY(job_files(env.computer.data, request.tenant_id, request.job_id));
  const TolvuJobFolder folder =
      TRY(prepare_tolvu_job_folder(w, env, *store, files, folder_query(info, request, order_text)));
  auto job = new_job(info, request, order_text, StorageMode::tolvu);
  job->folder = folder.path;
  job->notice = folder.location.notice;
  TRY(start_tolvu_engine(*job, env, files,
                         EngineStart{folder.path, job_prefix(folder.location.entry),
                                     sync::conflict_label_from_email(session->email), store}));

  write_resume_job(env.computer.data,
                   ResumeJob{request.job_id, order_text, request.customer_name.value_or(info.customer_name)},
                   mapped_letter(w));
  install_active(w, std::move(job), env.computer.clock);
  return {};
}

Result<AfterActivation> after_activation(Workspace& w, const ActivationEnv& env, bool open, const Opener& opener) {
  const auto job = active_job_snapshot(w);
  if (!job) return fail(std::string(kNoActiveJob));
  const ActivationSettings settings = env.read_settings();
  AfterActivation out{active_job_folder(w, env.computer.drives), std::nullopt};
  if (!out.drive.matches) {
    const char letter = places::parse_drive_letter(settings.drive_letter.value_or("")).value_or('Y');
    const MountEnvironment mount{env.computer, {}};
    (void)TRY(mount_job_drive(w, mount, letter, job->order_number));
    out.drive = active_job_folder(w, env.computer.drives);
  }
  if (open && settings.open_explorer != false) {
    out.opened = out.drive.letter && out.drive.matches ? *out.drive.letter + ":" : job->folder;
    if (opener) opener(*out.opened);
  }
  return out;
}

void bring_job_back(Workspace& w, const ActivationEnv& env, const JobSnapshot& job) {
  (void)activate_job_flow(w, env, {job.tenant_id, job.job_id, job.order_number, job.customer_name, std::nullopt});
  (void)after_activation(w, env, false, {});
}

}  // namespace kelpo::workspace
