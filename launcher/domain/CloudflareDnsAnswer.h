#pragma once
// CloudflareDnsAnswer is one of the resolvers' JSON answer records.
#include "launcher/domain/DnsJsonAnswer.h"
