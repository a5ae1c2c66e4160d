# Runs `sim --accounts` and checks its exit code, that the totals it saved are the ones the
# service's ranking reply and the ranking screen show for the registered player, and that the
# password stays masked in the output.
execute_process(COMMAND ${SIM} --accounts --account-service ${SERVICE}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "sim --accounts exited with ${code}: ${err}")
endif()

string(REGEX MATCH "saved: kills ([0-9]+), deaths ([0-9]+), score ([0-9]+), coins ([0-9]+), play time ([0-9]+) s"
       saved "${out}")
if(NOT saved)
  message(FATAL_ERROR "no line with the saved totals")
endif()
set(kills ${CMAKE_MATCH_1})
set(deaths ${CMAKE_MATCH_2})
set(score ${CMAKE_MATCH_3})
set(coins ${CMAKE_MATCH_4})
set(playTime ${CMAKE_MATCH_5})
if(score EQUAL 0 OR kills EQUAL 0)
  message(FATAL_ERROR "the match saved nothing: score ${score}, kills ${kills}")
endif()

set(reply "ranking reply: \"rangeplayer\\|RangeRookie\\|${kills}\\|${deaths}\\|${score}\\|0\"")
if(NOT out MATCHES "${reply}")
  message(FATAL_ERROR "the service's ranking reply does not hold RangeRookie with score ${score}")
endif()
if(NOT out MATCHES "ranking row 1: RangeRookie score ${score} kills ${kills} deaths ${deaths}\n")
  message(FATAL_ERROR "the ranking screen does not show RangeRookie first with score ${score}")
endif()
if(NOT out MATCHES "sign-in reply: \"success\\|rangeplayer\\|RangeRookie\\|${kills}\\|${deaths}\\|${score}\\|${playTime}\\|0\\|[0-9]+\\|\\|${coins}\\|")
  message(FATAL_ERROR "the stored account does not hold the saved totals, coins and play time")
endif()
if(NOT out MATCHES "statistics reply: \"info\\|1\\|[0-9]+\\|0\\|${playTime}\"")
  message(FATAL_ERROR "the statistics do not count one player with the saved play time")
endif()
if(NOT out MATCHES "service log: account-service stopped")
  message(FATAL_ERROR "the account service was not stopped cleanly")
endif()
# Every mention of the player's password is masked.
if(out MATCHES "password [^*]")
  message(FATAL_ERROR "a password was printed")
endif()
