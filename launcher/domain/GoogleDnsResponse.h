#pragma once
// GoogleDnsResponse is one of the resolvers' JSON answer documents.
#include "launcher/domain/DnsJsonResponse.h"
