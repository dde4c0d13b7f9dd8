// Readers of a tool's output (a Terraform plan, a Pulumi update, a stack's
// events, a Helm release, a playbook run, kubectl and docker) leave a YAML
// document that only names their tool to the document's reader: each would
// cut it to the few lines it keeps of a run, which do not write it back.

#include "plugins/ansible_plugin/ansible_plugin.hpp"
#include "plugins/cloudformation_plugin/cloudformation_plugin.hpp"
#include "plugins/helm_plugin/helm_plugin.hpp"
#include "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pulumi_plugin/pulumi_plugin.hpp"
#include "plugins/terraform_plugin/terraform_plugin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using testing_support::make_slice;

TEST(ToolPluginsLeaveYamlDocumentsTest, DocumentsNamingTheirToolAreNotClaimed) {
  // A workflow whose steps run every tool, as a deployment pipeline's does.
  const std::string workflow =
      "name: deploy\n"
      "on:\n  push:\n    branches: [main]\n"
      "jobs:\n  deploy:\n    runs-on: ubuntu-latest\n    steps:\n"
      "      - uses: actions/checkout@v4\n"
      "      - name: Plan\n        run: |\n          terraform init\n          terraform plan -out plan.bin\n"
      "      - run: terraform apply plan.bin\n"
      "      - run: pulumi up --yes --stack dev\n"
      "      - run: aws cloudformation deploy --stack-name shop --template-file stack.yml\n"
      "      - run: |\n          helm upgrade --install web ./chart\n          helm status web\n"
      "      - run: ansible-playbook -i hosts site.yml\n"
      "      - run: docker build -t registry.example/shop:1 . && kubectl rollout status deployment/web\n";
  // A collection's routing table: module names that end in "_plan", "play [" in a description.
  const std::string routing =
      "# routing\nplugin_routing:\n  modules:\n    rax_mon_notification_plan:\n"
      "      redirect: community.general.rax_mon_notification_plan\n    aws_cloudformation:\n"
      "      redirect: amazon.aws.cloudformation\n      deprecation:\n        warning_text: see play [all] docs\n";
  // A stack template names the stack's own resource type.
  const std::string tmpl =
      "Resources:\n  Nested:\n    Type: AWS::CloudFormation::Stack\n    Properties:\n      TemplateURL: s3://t/a.yml\n"
      "      Parameters:\n        Env: prod\n  Queue:\n    Type: AWS::SQS::Queue\n";
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<TerraformPlugin>());
  plugins.push_back(std::make_unique<PulumiPlugin>());
  plugins.push_back(std::make_unique<CloudFormationPlugin>());
  plugins.push_back(std::make_unique<HelmPlugin>());
  plugins.push_back(std::make_unique<AnsiblePlugin>());
  plugins.push_back(std::make_unique<KubernetesDockerPlugin>());
  for (const std::string& document : {workflow, routing, tmpl}) {
    for (const auto& plugin : plugins) {
      EXPECT_FALSE(plugin->detect(make_slice(document)).matched) << plugin->name() << "\n" << document;
    }
  }
}

}  // namespace
}  // namespace brevitron
