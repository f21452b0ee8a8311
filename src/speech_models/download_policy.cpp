/*
 * Vets a download address with libcurl's URL parser before anything is fetched. The address must
 * parse and carry no user name. It must then be either http or https to a loopback host, when the
 * policy allows loopback, or https to one of the policy's hosts.
 */
#include "speech_models/download_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace thumbdeck::speech_models {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
  void operator()(char* text) const { curl_free(text); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  // Any part that libcurl cannot return, such as an absent user name, comes back as an empty
  // string.
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  std::unique_ptr<char, TextFree> owned(raw);
  return std::string(raw);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

}  // namespace

Status check_address(const DownloadPolicy& policy, std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return make_error("Not a valid address: " + std::string(url));
  const std::string scheme = lower(url_part(parsed.get(), CURLUPART_SCHEME));
  const std::string host = lower(url_part(parsed.get(), CURLUPART_HOST));
  if (!url_part(parsed.get(), CURLUPART_USER).empty())
    return make_error("Addresses with a user name are not followed: " + std::string(url));
  if (policy.allows_loopback && is_loopback(host) && (scheme == "http" || scheme == "https"))
    return {};
  if (scheme != "https")
    return make_error("Only https addresses are fetched, not " + std::string(url));
  // Hosts must match exactly, so a subdomain of a listed host is refused. Because host has been
  // lower-cased, entries in policy.hosts must be lower case to match.
  if (std::find(policy.hosts.begin(), policy.hosts.end(), host) == policy.hosts.end())
    return make_error(host + " is not one of the publisher's hosts; " + std::string(url) +
                      " was not fetched");
  return {};
}

}  // namespace thumbdeck::speech_models
