#!/usr/bin/env python3
"""Reads settings files with PyYAML's libyaml composer, for config_test.

Usage: settings_oracle.py FILE...

Prints a JSON list with one object per file, in order:
  {"error": "..."}     the first document is not well-formed YAML;
  {"invalid": "..."}   it is, but the settings record cannot hold it (a
                       non-null node other than a mapping at the top, or a
                       list or mapping as the value of one of the four keys);
  {"values": [...]}    the four values: api_token, username, api_url,
                       default_website_name; a missing key or a null is "".
Duplicate keys are not looked at: the composer accepts them.
"""
import json
import sys

import yaml

KEYS = ("api_token", "username", "api_url", "default_website_name")
NULL_TAG = "tag:yaml.org,2002:null"


def read(data):
    try:
        root = next(yaml.compose_all(data, Loader=yaml.CSafeLoader))
    except StopIteration:
        return {"values": [""] * len(KEYS)}
    except yaml.YAMLError as e:
        return {"error": str(e)}
    if isinstance(root, yaml.ScalarNode) and root.tag == NULL_TAG:
        return {"values": [""] * len(KEYS)}
    if not isinstance(root, yaml.MappingNode):
        return {"invalid": "not a mapping at the top"}
    values = dict.fromkeys(KEYS, "")
    for key, value in root.value:
        if not isinstance(key, yaml.ScalarNode) or key.value not in KEYS:
            continue
        if not isinstance(value, yaml.ScalarNode):
            return {"invalid": "a collection as the value of " + key.value}
        values[key.value] = "" if value.tag == NULL_TAG else value.value
    return {"values": [values[k] for k in KEYS]}


def main():
    if not yaml.__with_libyaml__:
        sys.exit("settings_oracle: PyYAML is built without libyaml")
    results = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            results.append(read(f.read()))
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
