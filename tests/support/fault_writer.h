// What the fault writer (fault_writer.cpp) writes, so that the fault tests can tell a
// complete file from a partial one.
#pragma once

#include <string>

#include "base/encoding.h"
#include "plans/plan.h"
#include "sys/crypto.h"

namespace dvtest {

// The plan that the writer saves, again and again, as plan files; `digest` tells them apart
// where they become approval records.
inline dv::Plan faultPlan(const std::string& digest) {
  dv::Plan p;
  p.Version = 1;
  p.Service = "server";
  p.Action = "Reboot";
  p.Method = "POST";
  p.Path = "/v1/hosts/7/reboot";
  p.Risk = "destructive";
  p.Site = "https://www.dravon.example";
  p.Catalog = std::string(64, 'c');
  p.Preview = dv::Value::object();
  // Long enough that writing it takes more than one small step.
  p.Preview.set("note", dv::Value::string(std::string(6000, 'n')));
  p.Created = 1800000000;
  p.Expires = p.Created + 600;
  p.Nonce = std::string(32, '0');
  p.Digest = digest;
  return p;
}

// The digest of the n-th approval record the writer makes.
inline std::string faultDigest(int n) {
  return dv::hexLower(dv::sha256(std::to_string(n)));
}

}  // namespace dvtest
