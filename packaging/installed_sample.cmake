# Installs config.sample.ini with TemplateFile naming the installed stack
# template and LaunchPath the installed pellmora-stack by their full paths.
# Run by `cmake --install`, which sets CMAKE_INSTALL_PREFIX; sample_source,
# sample_staged, data_dir and bin_dir come from packaging/CMakeLists.txt.
file(READ ${sample_source} sample)
set(template ${CMAKE_INSTALL_PREFIX}/${data_dir}/stack_template.xml)
string(REPLACE "TemplateFile = stack_template.xml" "TemplateFile = ${template}"
       sample "${sample}")
if(NOT sample MATCHES "TemplateFile = ${template}")
  message(FATAL_ERROR "${sample_source} names no TemplateFile to point at the installed template")
endif()
set(stacker ${CMAKE_INSTALL_PREFIX}/${bin_dir}/pellmora-stack)
string(REPLACE "LaunchPath = pellmora-stack {{script}}"
       "LaunchPath = \"${stacker}\" {{script}}" sample "${sample}")
if(NOT sample MATCHES "LaunchPath = \"${stacker}\"")
  message(FATAL_ERROR "${sample_source} names no LaunchPath to point at the installed pellmora-stack")
endif()
file(WRITE ${sample_staged} "${sample}")
file(INSTALL ${sample_staged} DESTINATION ${CMAKE_INSTALL_PREFIX}/${data_dir})
