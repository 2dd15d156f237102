/*
 * Checks the texts an offer shows to a user and the shortening of paths for display, using tables
 * of inputs and expected strings. Each offer is built in memory with just the fields its text
 * needs, and each environment is filled by hand, so nothing is installed and the expected strings
 * do not depend on the account that runs the tests.
 */
#include "installer/core/flow.hpp"

#include <gtest/gtest.h>

#include "installer/core/context.hpp"

using namespace pelmoric_installer::core;

namespace {

// The package server differs from the server, which names the host in every text.
Invitation invitation(std::string server) {
  return Invitation{"ada@example.com", std::move(server), "packages.example:8443", "work", "code", std::nullopt};
}

}  // namespace

TEST(OfferTexts, QuestionNamesTheInvitationHost) {
  struct Case {
    std::optional<std::string> server;
    const char* question;
  };
  const Case cases[] = {
      {std::nullopt, "Install Brae 1.4.0 from hub.example:8443?"},
      {"hub.example", "Join hub.example as ada@example.com?"},
      {"hub.example:8443", "Join hub.example as ada@example.com?"},
      {"[::1]:443", "Join [::1] as ada@example.com?"},
      {"[::1]", "Join [::1] as ada@example.com?"},
      {"https://[fe80::1]/login", "Join [fe80::1] as ada@example.com?"},
      {"https://[fe80::1]:8443", "Join [fe80::1] as ada@example.com?"},
      {"hub.example:", "Join hub.example as ada@example.com?"},
      {"https://id.example:8443/login", "Join id.example as ada@example.com?"},
      {"https://id.example", "Join id.example as ada@example.com?"},
  };
  for (const auto& c : cases) {
    Offer offer;
    offer.title = "Brae";
    offer.version = "1.4.0";
    offer.hub = "hub.example:8443";
    if (c.server) offer.invitation = invitation(*c.server);
    EXPECT_EQ(offer.question(), c.question);
  }
}

TEST(OfferTexts, ReadyLine) {
  struct Case {
    bool invited;
    std::vector<std::string> commands;
    const char* line;
  };
  // An invitation takes precedence over the commands: the last case has two of them and still gets
  // the login line.
  const Case cases[] = {
      {false, {}, "Brae is installed"},
      {false, {"brae"}, "Brae is ready: run `brae`"},
      {false, {"brae", "brae-fmt"}, "Brae is ready: run `brae`, `brae-fmt`"},
      {false, {"a", "b", "c"}, "Brae is ready: run `a`, `b`, `c`"},
      {true, {}, "This computer is logged in to hub.example as ada@example.com, with a credential of its own"},
      {true, {"brae", "x"}, "This computer is logged in to hub.example as ada@example.com, with a credential of its own"},
  };
  for (const auto& c : cases) {
    Offer offer;
    offer.title = "Brae";
    if (c.invited) offer.invitation = invitation("hub.example:443");
    EXPECT_EQ(offer.ready(Outcome{c.commands}), c.line);
  }
}

TEST(ShownPath, HomeIsShownAsTilde) {
  struct Case {
    std::optional<std::string> home, userprofile;
    const char* path;
    const char* shown;
  };
  // HOME must match whole path components, so /home/adam is not shortened by /home/ada. A HOME
  // that is set but empty still hides USERPROFILE; only an unset one falls back to it.
  const Case cases[] = {
      {"/home/ada", {}, "/home/ada/.profile", "~/.profile"},
      {"/home/ada", {}, "/home/ada", "~/"},
      {"/home/ada/", {}, "/home/ada/.quenmoss/pelmoric/bin", "~/.quenmoss/pelmoric/bin"},
      {"/home/ada", {}, "/home/adam/.profile", "/home/adam/.profile"},
      {"/home/ada", {}, "/srv/x", "/srv/x"},
      {"", "/home/ada", "/home/ada/.profile", "/home/ada/.profile"},
      {{}, "/home/ada", "/home/ada/.profile", "~/.profile"},
      {{}, {}, "/home/ada/.profile", "/home/ada/.profile"},
      {"/", {}, "/etc/profile", "~/etc/profile"},
      {"/home/ada", {}, "relative/bin", "relative/bin"},
  };
  for (const auto& c : cases) {
    Environment env;
    env.home = c.home;
    env.userprofile = c.userprofile;
    EXPECT_EQ(shown_path(c.path, env), c.shown) << c.path << " with HOME " << c.home.value_or("(unset)");
  }
}
