# The order of the bad tree's folders: its layers have no sub-folders.
