# The committed job reference is what the generator writes from the job
# keyword table and its key descriptions.
if(TARGET job_reference)
  add_test(NAME JobReference.CommittedFileIsCurrent
    COMMAND job_reference --check ${PROJECT_SOURCE_DIR}/docs/job-keys.md)
  add_test(NAME PcfReference.CommittedFileIsCurrent
    COMMAND job_reference --pcf --check ${PROJECT_SOURCE_DIR}/docs/pcf-keys.md)
  add_test(NAME PocketReference.CommittedFileIsCurrent
    COMMAND job_reference --pocket --check ${PROJECT_SOURCE_DIR}/docs/pocket-keys.md)
endif()
