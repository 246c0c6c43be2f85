"""Writes the release's SPDX 2.3 document (JSON) to standard output.

It describes each artifact (with its SHA-256), the dv binary inside it, and what that binary
contains (statically linked) or loads at run time (dynamically linked), with the versions that
scripts/release read from the build. Nothing here depends on the clock or on the folder it runs
in: the creation time is the commit's.
"""

import argparse
import datetime
import hashlib
import json
import os
import sys


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def spdx_id(*parts):
    text = "-".join(parts)
    return "SPDXRef-" + "".join(c if c.isalnum() or c in ".-" else "-" for c in text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--components", required=True, help="tab-separated component table")
    parser.add_argument("--binary", action="append", default=[], help="PLATFORM=PATH")
    parser.add_argument("--artifact", action="append", default=[], help="PLATFORM=PATH")
    args = parser.parse_args()

    created = datetime.datetime.fromtimestamp(args.epoch, datetime.timezone.utc)
    packages = []
    relationships = []
    described = []

    binaries = {}
    for entry in args.binary:
        platform, path = entry.split("=", 1)
        ident = spdx_id("Binary", platform)
        binaries[platform] = ident
        packages.append({
            "SPDXID": ident,
            "name": os.path.basename(path),
            "versionInfo": args.version,
            "packageFileName": os.path.basename(path),
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(path)}],
            "licenseConcluded": "Apache-2.0",
            "licenseDeclared": "Apache-2.0",
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "APPLICATION",
            "comment": "dv for %s, built from commit %s" % (platform, args.commit),
        })

    for entry in args.artifact:
        platform, path = entry.split("=", 1)
        name = os.path.basename(path)
        ident = spdx_id("Artifact", name)
        described.append(ident)
        packages.append({
            "SPDXID": ident,
            "name": name,
            "versionInfo": args.version,
            "packageFileName": name,
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(path)}],
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "Apache-2.0",
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "INSTALL" if name.endswith((".deb", ".msi")) else "ARCHIVE",
        })
        relationships.append({"spdxElementId": ident, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": binaries[platform]})

    with open(args.components, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line:
                continue
            key, name, version, purl, licence, platform, relationship = line.split("\t")
            if not version:
                sys.exit("sbom: no version for %s" % name)
            ident = spdx_id("Component", key)
            packages.append({
                "SPDXID": ident,
                "name": name,
                "versionInfo": version,
                "downloadLocation": "NOASSERTION",
                "filesAnalyzed": False,
                "licenseConcluded": "NOASSERTION",
                "licenseDeclared": licence,
                "copyrightText": "NOASSERTION",
                "primaryPackagePurpose": "LIBRARY",
                "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER",
                                  "referenceType": "purl", "referenceLocator": purl}],
            })
            relationships.append({"spdxElementId": binaries[platform],
                                  "relationshipType": relationship,
                                  "relatedSpdxElement": ident})

    for ident in described:
        relationships.insert(0, {"spdxElementId": "SPDXRef-DOCUMENT",
                                 "relationshipType": "DESCRIBES", "relatedSpdxElement": ident})

    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": args.name,
        "documentNamespace": "%s/spdx/%s-%s" % (args.site, args.name, args.commit),
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": ["Organization: Dravon", "Tool: dv-scripts-release-%s" % args.version],
        },
        "documentDescribes": described,
        "packages": packages,
        "relationships": relationships,
    }
    json.dump(document, sys.stdout, indent=2, sort_keys=False, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
