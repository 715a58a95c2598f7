# The order of the bad tree's folders.  model/extra is missing on purpose and
# model/gone names a folder that does not exist.
set(ORDER_model mesh drop gone .)
set(ORDER_model/drop . walk probe)
