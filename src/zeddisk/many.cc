// Several images for one command: each is worked on by a thread of its own
// (as many threads as the machine has cores), under its own lock, and what
// it prints to standard output is gathered and printed whole after its
// name, in the order the images were given.
#include "zeddisk/many.h"

#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace zeddisk {

namespace {

struct Outcome {
  std::string output;
  int status = 0;
  bool done = false;
};

}  // namespace

int run_each(const Options& options, const std::vector<std::string>& images,
             int (*one)(const Options& options), bool named) {
  if (images.size() == 1) {
    Options single = options;
    single.image = images.front();
    return one(single);
  }
  std::vector<Outcome> outcomes(images.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < images.size();) {
      Options single = options;
      single.image = images[i];
      std::string output;
      gather_output(&output);
      int status = stop_asked() ? 1 : one(single);
      gather_output(nullptr);
      std::lock_guard<std::mutex> hold(mutex);
      outcomes[i].output = std::move(output);
      outcomes[i].status = status;
      outcomes[i].done = true;
      finished.notify_all();
    }
  };
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::min(cores, images.size()); ++t) threads.emplace_back(work);
  int status = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    std::unique_lock<std::mutex> hold(mutex);
    finished.wait(hold, [&] { return outcomes[i].done; });
    std::string output = std::move(outcomes[i].output);
    status = std::max(status, outcomes[i].status);  // a usage error stays 2
    hold.unlock();
    if (options.json) {
      // One document: each image's under its name.
      while (!output.empty() && output.back() == '\n') output.pop_back();
      std::printf("%s%s: %s", i == 0 ? "{" : ",\n ", json_string(images[i]).c_str(),
                  output.empty() ? "null" : output.c_str());
    } else if (named) {
      std::printf("%s%s:\n%s", i == 0 ? "" : "\n", images[i].c_str(), output.c_str());
    } else {
      std::fputs(output.c_str(), stdout);
    }
    std::fflush(stdout);
  }
  if (options.json && images.size() > 1) std::printf("}\n");
  for (std::thread& thread : threads) thread.join();
  return status;
}

int run_ls_each(const Options& options) {
  if (!options.images_only) return run_ls(options);
  std::vector<std::string> images{options.image};
  images.insert(images.end(), options.names.begin(), options.names.end());
  Options whole = options;
  whole.names.clear();
  return run_each(whole, images, run_ls);
}

int run_check_each(const Options& options) { return run_each(options, options.images, run_check); }

int run_map_each(const Options& options) { return run_each(options, options.images, run_map); }

namespace {

// IN's name with its ending (and a .gz after it) replaced by `to`:
// games.dsk.gz --to mgt is games.mgt.
std::string converted_name(const std::string& in, const std::string& to) {
  std::string stem = in;
  auto cut = [&stem](const std::string& ending) {
    size_t slash = std::string::npos;
    for (size_t i = 0; i < stem.size(); ++i) {
      if (host::is_path_separator(stem[i])) slash = i;
    }
    size_t dot = stem.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
      return false;
    }
    if (!ending.empty() && stem.compare(dot, std::string::npos, ending) != 0) return false;
    stem.resize(dot);
    return true;
  };
  cut(".gz");
  cut("");
  return stem + "." + to;
}

int run_convert_to(const Options& options) {
  Options one = options;
  one.out = converted_name(options.image, options.to);
  if (one.out == options.image) {
    error(options.image + ": is already named for --to " + options.to);
    return 1;
  }
  return run_convert(one);
}

}  // namespace

int run_convert_each(const Options& options) {
  if (options.to.empty()) {
    if (options.images.size() != 2) {
      std::fprintf(stderr, "zeddisk: convert takes IN OUT, or --to FORMAT and images\n"
                           "zeddisk: see zeddisk --help\n");
      return 2;
    }
    Options one = options;
    one.image = options.images[0];
    one.out = options.images[1];
    return run_convert(one);
  }
  if (options.to.find('/') != std::string::npos || options.to.front() == '.') {
    error("--to " + options.to + ": an ending such as mgt, sad, dsk or mgt.gz");
    return 2;
  }
  // Two images that would be written under one name: the second would
  // replace the first.
  std::vector<std::string> outs;
  for (const std::string& image : options.images) {
    std::string out = converted_name(image, options.to);
    if (std::find(outs.begin(), outs.end(), out) != outs.end()) {
      error(image + ": would be converted into " + out + " as an image before it: not converted");
      return 1;
    }
    outs.push_back(out);
  }
  return run_each(options, options.images, run_convert_to, false);
}

}  // namespace zeddisk
