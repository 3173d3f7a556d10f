/*
 * Lists the ten session fields with their JSON keys. Each entry pairs a key with a member pointer,
 * and every input model writes and reads these after its own fields, in this order.
 */
#include "hitier/rest/resthitsessionfields.h"

namespace Rest {

const RestTextField<RestHitSessionFields> RestHitSessionFields::sessionFields[10] = {
    {"Bnr", &RestHitSessionFields::bnr},
    {"Mbn", &RestHitSessionFields::mbn},
    {"Pin", &RestHitSessionFields::pin},
    {"Mandant", &RestHitSessionFields::mandant},
    {"Parameter", &RestHitSessionFields::parameter},
    {"Session", &RestHitSessionFields::session},
    {"Secret", &RestHitSessionFields::secret},
    {"Timeout", &RestHitSessionFields::timeout},
    {"Ausgabeform", &RestHitSessionFields::ausgabeform},
    {"Context", &RestHitSessionFields::context},
};

} // namespace Rest
